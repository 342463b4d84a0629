#pragma once
// The spelling dictionaries a note's language code stands for.
#include <string>

#include "core/result.h"

namespace plumo {

// "en" → "en_US", "fr" → "fr_FR", "es" → "es_ES", "de" → "de_DE", "pt" → "pt_PT",
// "it" → "it_IT"; any other code is refused.
[[nodiscard]] Result<std::string> spell_locale(const std::string& code);

}  // namespace plumo

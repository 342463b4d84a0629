#pragma once
// The font families installed here, through fontconfig.
#include <string>
#include <vector>

#include "core/commands.h"

namespace plumo {

FontFamilies list_font_families(const std::vector<std::string>& names);

}  // namespace plumo

#pragma once
#include <string>

#include "core/result.h"

namespace plumo {

// The system's message for an errno value, then " (os error N)".
std::string os_error_text(int code);
// The same, as an Error.
Error os_error(int code);

}  // namespace plumo

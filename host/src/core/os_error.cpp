#include "core/os_error.h"

#include <cstring>

namespace plumo {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return fail(os_error_text(code)); }

}  // namespace plumo

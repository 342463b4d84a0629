#pragma once
#include <string>

#include "core/result.h"

typedef struct _GError GError;

namespace plumo {

// The system's message for an errno value, then " (os error N)".
std::string os_error_text(int code);
// The same, as an Error.
Error os_error(int code);
// A GLib error's message, as an Error; frees `error`.
Error from_gerror(GError* error);

}  // namespace plumo

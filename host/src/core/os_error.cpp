/*
 * Turns errno values and GLib errors into the Error texts the page shows, e.g. ENOENT as "No such
 * file or directory (os error 2)".
 */
#include "core/os_error.h"

#include <glib.h>

#include <cstring>

namespace plumo {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return fail(os_error_text(code)); }

Error from_gerror(GError* error) {
  Error e = fail(error->message);
  g_error_free(error);
  return e;
}

}  // namespace plumo

#include "core/file_argument.h"

#include <glib.h>
#include <sys/stat.h>

namespace plumo {
namespace {

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool looks_like_option(const std::string& arg) {
  return arg.size() >= 2 && arg.compare(0, 2, "--") == 0;
}

std::string resolve(const std::string& arg, const std::string& cwd) {
  if (cwd.empty() || arg.empty() || arg[0] == '/') return arg;
  return cwd.back() == '/' ? cwd + arg : cwd + "/" + arg;
}

}  // namespace

std::optional<std::string> find_file_argument(const std::vector<std::string>& args,
                                              const std::string& cwd) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (looks_like_option(arg)) continue;
    std::string path = resolve(arg, cwd);
    // The page gets the path as JSON text and reads it back by that text, so a
    // name that is not UTF-8 could never be opened (and cannot be sent at all).
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) continue;
    if (is_regular_file(path)) return path;
  }
  return std::nullopt;
}

}  // namespace plumo

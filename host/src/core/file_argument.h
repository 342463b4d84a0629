#pragma once
#include <optional>
#include <string>
#include <vector>

namespace plumo {

// The first argument after the program path that is not an option ("--x") and
// names an existing regular file (a link counts when it leads to one), by a
// path that is valid UTF-8.
// With an empty `cwd` a relative argument is tested against this process's
// working directory and returned as written. With a `cwd` (arguments forwarded
// from another launch) a relative argument is resolved against it and the
// resolved path is returned, since it would mean nothing in this process.
std::optional<std::string> find_file_argument(const std::vector<std::string>& args,
                                              const std::string& cwd = {});

}  // namespace plumo

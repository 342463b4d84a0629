#pragma once
#include <string>

#include "core/byte_store.h"
#include "core/result.h"

namespace plumo {

// The whole file, or the OS error text.
Result<Bytes> read_whole_file(const std::string& path);
// Creates or replaces `path` with exactly `data`.
Result<Unit> write_whole_file(const std::string& path, const Bytes& data);
// Writes all of `data` to `fd`, across short and interrupted writes: 0 or the errno.
int write_all(int fd, const Bytes& data);

}  // namespace plumo

#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/byte_store.h"
#include "core/result.h"
#include "core/sealed_bytes.h"

namespace plumo {

// The largest file read_regular_file hands over, and the most bytes the byte
// channel carries either way: a book or a backup, never more.
constexpr std::uint64_t kMaxReadBytes = std::uint64_t(1) << 30;

// The whole content of a regular file (links to one are followed) in a sealed
// memfd, ready for the page, or an error text: the OS text, "Not a regular file"
// for FIFOs, devices, folders and kernel pseudo-files, or a "File too large"
// text above `limit`. `check_target`, when given, judges the file actually opened
// by its full path, links resolved, and its error is returned as it is.
Result<SealedBytes> read_regular_file(
    const std::string& path, std::uint64_t limit = kMaxReadBytes,
    const std::function<Result<Unit>(const std::string& target)>& check_target = {});

enum class FileMode {
  // A link at the path is written through; the old file's permissions stay,
  // a new file gets 0666 less the umask. For files the user placed.
  LikeTheOld,
  // 0600, and a link at the path is replaced rather than followed. For files
  // only this user should read, in a folder of the program's own.
  Private,
};

// Replaces `path` with exactly `data` through a temporary file in the same
// folder, synced and renamed over it: a failed write leaves the old file whole.
Result<Unit> replace_file(const std::string& path, const Bytes& data,
                          FileMode mode = FileMode::LikeTheOld);

// The name pattern of replace_file's temporary files, for sweeping up after a crash.
bool is_replace_temp_name(const std::string& name);

// Writes all of `data` to `fd`, across short and interrupted writes: 0 or the errno.
int write_all(int fd, const Bytes& data);

}  // namespace plumo

#include "core/file_io.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/os_error.h"
#include "core/unique_fd.h"

namespace plumo {
namespace {

constexpr const char* kTempPrefix = ".plumo-";
constexpr const char* kTempSuffix = ".tmp";

// Kernel file systems whose "regular files" are generated on read: /proc, /sys and kin.
bool is_pseudo_file_system(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

std::string too_large_text(std::uint64_t limit) {
  return "File too large (the limit is " + std::to_string(limit >> 20) + " MiB)";
}

// The folder part of `path` ("." for a bare name).
std::string folder_of(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  std::string folder(dir);
  g_free(dir);
  return folder;
}

// The full path the kernel has for an open descriptor; empty when it has none.
std::string opened_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = readlink(link, target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
  return std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

Result<SealedBytes> read_regular_file(
    const std::string& path, std::uint64_t limit,
    const std::function<Result<Unit>(const std::string& target)>& check_target) {
  // Non-blocking: opening a FIFO must never wait for a writer.
  UniqueFd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (f.get() < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode) || is_pseudo_file_system(f.get())) return fail("Not a regular file");
  if (check_target) {
    // The name of what was opened, not of what the path said: a link swapped after
    // a look at it cannot change the answer.
    std::string target = opened_path(f.get());
    char resolved[PATH_MAX];
    if (target.empty() && realpath(path.c_str(), resolved)) target = resolved;
    auto checked = check_target(target);
    if (!checked) return Error{checked.error()};
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(too_large_text(limit));
  return seal_file(f.get(), limit, too_large_text(limit));
}

bool is_replace_temp_name(const std::string& name) {
  const std::string prefix = kTempPrefix, suffix = kTempSuffix;
  return name.size() == prefix.size() + 6 + suffix.size() && name.rfind(prefix, 0) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Result<Unit> replace_file(const std::string& path, const Bytes& data, FileMode mode) {
  const bool like_old = mode == FileMode::LikeTheOld;
  std::string target = path;
  struct stat st {};
  if (like_old && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) target = resolved;
  }
  const bool existed = (like_old ? stat(target.c_str(), &st) : lstat(target.c_str(), &st)) == 0;
  if (existed && S_ISDIR(st.st_mode)) return os_error(EISDIR);
  const std::string folder = folder_of(target);
  // A short name, so a target name of up to 255 bytes still has room beside it.
  std::string temp = folder + "/" + kTempPrefix + "XXXXXX" + kTempSuffix;
  UniqueFd fd(g_mkstemp_full(&temp[0], O_WRONLY | O_CLOEXEC, like_old ? 0666 : 0600));
  if (fd.get() < 0) return os_error(errno);
  auto give_up = [&](int code) {
    g_unlink(temp.c_str());
    return os_error(code);
  };
  if (like_old && existed && fchmod(fd.get(), st.st_mode & 07777) != 0) return give_up(errno);
  if (const int code = write_all(fd.get(), data)) return give_up(code);
  if (fsync(fd.get()) != 0) return give_up(errno);
  // A failed close can be the first sign of a full disk on some file systems.
  if (::close(fd.release()) != 0) return give_up(errno);
  if (rename(temp.c_str(), target.c_str()) != 0) return give_up(errno);
  // Make the rename itself durable; a failure here leaves a complete file anyway.
  UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
  return Unit{};
}

int write_all(int fd, const Bytes& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace plumo

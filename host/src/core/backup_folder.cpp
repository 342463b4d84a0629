#include "core/backup_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/file_io.h"
#include "core/os_error.h"

namespace plumo {
namespace {

constexpr std::size_t kKeep = 7;
const std::string kExtension = ".plmo";

std::string folder_in(const std::string& documents) {
  gchar* p = g_build_filename(documents.c_str(), "Plumo Backups", nullptr);
  std::string folder(p);
  g_free(p);
  return folder;
}

bool is_backup_name(const std::string& name) {
  return name.size() >= kExtension.size() &&
         name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0;
}

std::string as_utf8(const std::string& bytes) {
  gchar* s = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(s);
  g_free(s);
  return out;
}

// Backup names in the folder, greatest first; empty when it cannot be read.
std::vector<std::string> backup_names(const std::string& folder) {
  std::vector<std::string> names;
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return names;
  while (const gchar* n = g_dir_read_name(dir)) {
    if (is_backup_name(n)) names.emplace_back(n);
  }
  g_dir_close(dir);
  // std::string compares as unsigned bytes, and a prefix sorts first.
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

std::string clean_name(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.') out += c;
  }
  return out;
}

// Writes to a hidden temporary name beside the target and renames it into
// place, so a crash or a full disk never leaves a cut backup under a backup name.
Result<Unit> write_atomically(const std::string& folder, const std::string& name,
                              const std::vector<std::uint8_t>& data) {
  std::string temp = folder + "/." + name + ".XXXXXX";
  const int fd = g_mkstemp_full(&temp[0], O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  auto give_up = [&](int code) {
    close(fd);
    g_unlink(temp.c_str());
    return os_error(code);
  };
  if (const int code = write_all(fd, data)) return give_up(code);
  if (fsync(fd) != 0) return give_up(errno);
  if (close(fd) != 0) {
    const int code = errno;
    g_unlink(temp.c_str());
    return os_error(code);
  }
  const std::string target = folder + "/" + name;
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    g_unlink(temp.c_str());
    return os_error(code);
  }
  // Make the rename itself durable; a failure here leaves a complete file anyway.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return Unit{};
}

void prune(const std::string& folder, const std::string& written) {
  std::size_t kept = 1;  // the file just written
  for (const std::string& name : backup_names(folder)) {
    // Never prune the file just written: greater names placed by hand could push
    // it out of the seven, and its path has already been promised to the page.
    if (name == written) continue;
    if (kept < kKeep) {
      ++kept;
      continue;
    }
    g_unlink((folder + "/" + name).c_str());  // a file that will not go is left alone
  }
}

}  // namespace

std::optional<std::string> user_documents_folder() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (dir && *dir) return std::string(dir);
  // No user-dirs entry: the folder the user-dirs default names, made by backup_write.
  const gchar* home = g_get_home_dir();
  if (!home || !*home) return std::nullopt;
  return std::string(home) + "/Documents";
}

std::vector<BackupEntry> backup_list(const std::optional<std::string>& documents) {
  std::vector<BackupEntry> entries;
  if (!documents) return entries;
  const std::string folder = folder_in(*documents);
  for (const std::string& name : backup_names(folder)) {
    entries.push_back({as_utf8(name), as_utf8(folder + "/" + name)});
  }
  return entries;
}

Result<std::string> backup_write(const std::string& name, const std::vector<std::uint8_t>& data,
                                 const std::optional<std::string>& documents) {
  if (!documents) return fail("unknown path");
  const std::string folder = folder_in(*documents);
  if (g_mkdir_with_parents(folder.c_str(), 0777) != 0) return os_error(errno);
  const std::string clean = clean_name(name);
  if (!is_backup_name(clean)) return fail("bad name");
  auto written = write_atomically(folder, clean, data);
  if (!written) return fail(written.error());
  prune(folder, clean);
  return folder + "/" + clean;
}

}  // namespace plumo

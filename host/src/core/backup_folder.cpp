#include "core/backup_folder.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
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

// The names the program gives its own backups, "Plumo-YYYYMMDD-HHMM.plmo": the only
// ones pruning may delete. A file the user placed here is theirs to keep.
bool is_own_backup_name(const std::string& name) {
  static const std::string kPattern = "Plumo-dddddddd-dddd.plmo";
  if (name.size() != kPattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (kPattern[i] == 'd' ? !g_ascii_isdigit(name[i]) : name[i] != kPattern[i]) return false;
  }
  return true;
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

// The folder is private: plain backups can hold the password vault. One made
// by an earlier version with the usual 0755 is tightened. A folder the user
// linked elsewhere (a synced or shared folder) is written into as it is: its
// mode is the user's choice, and it may be shared with others on purpose.
Result<Unit> make_private_folder(const std::string& folder) {
  gchar* parent = g_path_get_dirname(folder.c_str());
  const int made_parent = g_mkdir_with_parents(parent, 0755);
  g_free(parent);
  if (made_parent != 0) return os_error(errno);
  if (mkdir(folder.c_str(), 0700) == 0) return Unit{};
  if (errno != EEXIST) return os_error(errno);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return os_error(errno);
  if (S_ISLNK(st.st_mode)) {
    if (stat(folder.c_str(), &st) != 0) return os_error(errno);
    return S_ISDIR(st.st_mode) ? Result<Unit>(Unit{}) : os_error(ENOTDIR);
  }
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  if (st.st_uid == getuid() && (st.st_mode & 077) != 0) chmod(folder.c_str(), st.st_mode & 0700);
  return Unit{};
}

// Temporary files a crash left behind; writes to this folder happen one at a time.
void remove_stale_temporaries(const std::string& folder) {
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  while (const gchar* n = g_dir_read_name(dir)) {
    if (is_replace_temp_name(n)) g_unlink((folder + "/" + n).c_str());
  }
  g_dir_close(dir);
}

void prune(const std::string& folder, const std::string& written) {
  std::size_t kept = is_own_backup_name(written) ? 1 : 0;
  for (const std::string& name : backup_names(folder)) {
    // Never prune the file just written: its path has already been promised to the page.
    if (name == written || !is_own_backup_name(name)) continue;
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
  auto made = make_private_folder(folder);
  if (!made) return fail(made.error());
  const std::string clean = clean_name(name);
  // A name of nothing the filter keeps would become the hidden file ".plmo".
  if (!is_backup_name(clean) || clean == kExtension) return fail("bad name");
  // Two names that differ only in what the filter drops ("Notes é.plmo", "Notes è.plmo")
  // must not land on one file: the second would silently replace the first.
  struct stat st {};
  if (clean != name && lstat((folder + "/" + clean).c_str(), &st) == 0)
    return fail("A different backup is already named " + clean);
  remove_stale_temporaries(folder);
  auto written = replace_file(folder + "/" + clean, data, FileMode::Private);
  if (!written) return fail(written.error());
  prune(folder, clean);
  return folder + "/" + clean;
}

}  // namespace plumo

/*
 * Keeps one XDG autostart entry per app id. Enabling writes a desktop key file whose Exec is the
 * running executable plus --hidden, disabling deletes it, and the check reads it back. All three
 * build the same path through entry_path.
 */
#include "shell/gtk/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>

#include "core/os_error.h"

namespace plumo {
namespace {

std::string entry_path(const std::string& app_id) {
  gchar* path = g_build_filename(g_get_user_config_dir(), "autostart",
                                 (app_id + ".desktop").c_str(), nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

// Quotes one Exec argument as desktop entries require.
std::string exec_quote(const std::string& arg) {
  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted as "" so it stays an argument. Example: /opt/My App/plumo becomes
  // "/opt/My App/plumo".
  if (arg.find_first_of(reserved) == std::string::npos && !arg.empty()) return arg;
  std::string out = "\"";
  for (char c : arg) {
    // Inside double quotes only these four characters take a backslash, so a$b becomes "a\$b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Result<Unit> autostart_enable(const std::string& app_id, const std::string& product) {
  // The Exec line names the resolved binary, not argv[0], so login starts the same file.
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return os_error(errno);
  std::string exec = exec_quote(exe) + " --hidden";
  g_free(exe);

  GKeyFile* entry = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_TYPE,
                        G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_NAME, product.c_str());
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  g_key_file_set_string(entry, group, G_KEY_FILE_DESKTOP_KEY_ICON, app_id.c_str());
  g_key_file_set_boolean(entry, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  g_key_file_set_boolean(entry, group, "X-GNOME-Autostart-enabled", TRUE);
  gsize size = 0;
  gchar* text = g_key_file_to_data(entry, &size, nullptr);
  g_key_file_free(entry);

  std::string path = entry_path(app_id);
  gchar* dir = g_path_get_dirname(path.c_str());
  // The 0700 mode applies only to directories this call creates.
  int made = g_mkdir_with_parents(dir, 0700);
  // errno is saved before g_free, which may change it.
  int mkdir_errno = errno;
  g_free(dir);
  if (made != 0) {
    g_free(text);
    return os_error(mkdir_errno);
  }
  GError* error = nullptr;
  gboolean ok = g_file_set_contents(path.c_str(), text, static_cast<gssize>(size), &error);
  g_free(text);
  if (!ok) return from_gerror(error);
  return Unit{};
}

Result<Unit> autostart_disable(const std::string& app_id) {
  std::string path = entry_path(app_id);
  // A missing entry counts as already disabled, so disabling twice succeeds.
  if (g_unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  return Unit{};
}

bool autostart_is_enabled(const std::string& app_id) {
  GKeyFile* entry = g_key_file_new();
  // A missing or unparsable file reads as disabled.
  bool enabled =
      g_key_file_load_from_file(entry, entry_path(app_id).c_str(), G_KEY_FILE_NONE, nullptr);
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  // An entry the user switched off in their session settings counts as off.
  if (enabled && g_key_file_get_boolean(entry, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr))
    enabled = false;
  // An absent key counts as on; only an explicit false turns the entry off.
  if (enabled && g_key_file_has_key(entry, group, "X-GNOME-Autostart-enabled", nullptr) &&
      !g_key_file_get_boolean(entry, group, "X-GNOME-Autostart-enabled", nullptr)) {
    enabled = false;
  }
  g_key_file_free(entry);
  return enabled;
}

}  // namespace plumo

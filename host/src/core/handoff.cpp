#include "core/handoff.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/file_io.h"
#include "core/os_error.h"

namespace plumo {
namespace {

// The final path component, without a drive prefix; empty when unusable.
std::string final_component(const std::string& name) {
  if (name.find('\0') != std::string::npos) return {};
  const std::size_t slash = name.find_last_of("/\\");
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.size() >= 2 && g_ascii_isalpha(last[0]) && last[1] == ':') last.erase(0, 2);
  if (last == "." || last == "..") return {};
  return last;
}

// Hand-off folders are "plumo-handoff-" and six random characters in the temporary folder.
constexpr const char kFolderPrefix[] = "plumo-handoff-";

std::mutex& folder_lock() {
  static std::mutex lock;
  return lock;
}

// Empties and removes one hand-off folder, opened without following a link;
// only a folder of this user, holding no folders of its own, is touched.
void remove_folder(int parent, const char* name) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != getuid()) {
    close(fd);
    return;
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    unlinkat(dirfd(dir), e->d_name, 0);
  }
  closedir(dir);
  unlinkat(parent, name, AT_REMOVEDIR);
}

// One private folder (0700) per process, made again if it has gone away.
Result<std::string> private_folder() {
  static std::string folder;
  std::lock_guard<std::mutex> guard(folder_lock());
  struct stat st {};
  if (!folder.empty() && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == getuid() && (st.st_mode & 077) == 0) {
    return folder;
  }
  // g_dir_make_tmp's way, through g_mkdtemp_full so the failure keeps its errno.
  gchar* made = g_build_filename(g_get_tmp_dir(), "plumo-handoff-XXXXXX", nullptr);
  if (!g_mkdtemp_full(made, 0700)) {
    const int code = errno;
    g_free(made);
    return os_error(code);
  }
  folder = made;
  g_free(made);
  return folder;
}

// O_NOFOLLOW and O_EXCL: a link planted under the name is never written through.
Result<Unit> write_file(const std::string& path, const std::vector<std::uint8_t>& data) {
  if (g_unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  if (const int code = write_all(fd, data)) {
    close(fd);
    g_unlink(path.c_str());
    return os_error(code);
  }
  if (close(fd) != 0) {
    const int code = errno;
    g_unlink(path.c_str());
    return os_error(code);
  }
  return Unit{};
}

int spawn_errno(const GError* error) {
  if (error->domain != G_SPAWN_ERROR) return 0;
  switch (error->code) {
    case G_SPAWN_ERROR_FORK:
      return EAGAIN;
    case G_SPAWN_ERROR_NOMEM:
      return ENOMEM;
    case G_SPAWN_ERROR_CHDIR:
      return ENOENT;
    case G_SPAWN_ERROR_ACCES:
      return EACCES;
    case G_SPAWN_ERROR_PERM:
      return EPERM;
    case G_SPAWN_ERROR_TOO_BIG:
      return E2BIG;
    case G_SPAWN_ERROR_NOEXEC:
      return ENOEXEC;
    case G_SPAWN_ERROR_NAMETOOLONG:
      return ENAMETOOLONG;
    case G_SPAWN_ERROR_NOENT:
      return ENOENT;
    case G_SPAWN_ERROR_NOTDIR:
      return ENOTDIR;
    case G_SPAWN_ERROR_LOOP:
      return ELOOP;
    case G_SPAWN_ERROR_TXTBUSY:
      return ETXTBSY;
    case G_SPAWN_ERROR_IO:
      return EIO;
    case G_SPAWN_ERROR_NFILE:
      return ENFILE;
    case G_SPAWN_ERROR_MFILE:
      return EMFILE;
    case G_SPAWN_ERROR_INVAL:
      return EINVAL;
    case G_SPAWN_ERROR_ISDIR:
      return EISDIR;
    case G_SPAWN_ERROR_LIBBAD:
      return ELIBBAD;
    default:
      return 0;
  }
}

// Starts the first sender found, with the file as its only argument, and leaves
// it running (GLib reaps it).
Result<Unit> start_sender(const std::vector<std::string>& senders, const std::string& file) {
  for (const std::string& sender : senders) {
    gchar* program = g_find_program_in_path(sender.c_str());
    if (!program) continue;
    gchar* argv[] = {program, const_cast<gchar*>(file.c_str()), nullptr};
    GError* error = nullptr;
    const gboolean ok = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr,
                                      nullptr, nullptr, &error);
    g_free(program);
    if (ok) return Unit{};
    const int code = spawn_errno(error);
    Error e = code ? os_error(code) : fail(error->message);
    g_error_free(error);
    return e;
  }
  return os_error(ENOENT);
}

}  // namespace

void remove_handoff_files() {
  std::lock_guard<std::mutex> guard(folder_lock());
  const int tmp = open(g_get_tmp_dir(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tmp < 0) return;
  DIR* dir = fdopendir(tmp);
  if (!dir) {
    close(tmp);
    return;
  }
  const std::size_t prefix = sizeof kFolderPrefix - 1;
  while (const dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, kFolderPrefix, prefix) == 0 &&
        std::strlen(e->d_name) == prefix + 6) {
      remove_folder(dirfd(dir), e->d_name);
    }
  }
  closedir(dir);
}

void reveal_in_file_manager(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return;
  // Reads the environment only; the connection itself is made without waiting.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) {
    g_free(uri);
    return;
  }
  // A connection of its own, so a session bus that goes away can never end the program.
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer p) {
        gchar* uri = static_cast<gchar*>(p);
        GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, nullptr);
        if (bus) {
          const gchar* uris[] = {uri, nullptr};
          // The bus starts the file manager if need be; its answer only ends the connection.
          g_dbus_connection_call(
              bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
              "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
              nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
              +[](GObject* source, GAsyncResult* done, gpointer) {
                auto* connection = G_DBUS_CONNECTION(source);
                GVariant* reply = g_dbus_connection_call_finish(connection, done, nullptr);
                if (reply) g_variant_unref(reply);
                g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
                g_object_unref(connection);
              },
              nullptr);
        }
        g_free(uri);
      },
      uri);
  g_free(address);
}

Result<std::string> bluetooth_send(const std::string& name, const std::vector<std::uint8_t>& data,
                                   const HandoffOptions& options) {
  const std::string file_name = final_component(name);
  if (file_name.empty()) return fail("bad name");
  std::string folder = options.folder;
  if (folder.empty()) {
    auto made = private_folder();
    if (!made) return fail(made.error());
    folder = made.value();
  }
  const std::string path = folder + "/" + file_name;
  auto written = write_file(path, data);
  if (!written) return fail(written.error());
  if (options.reveal) reveal_in_file_manager(path);
  auto started = start_sender(options.senders, path);
  if (!started) return fail(started.error());
  return path;
}

}  // namespace plumo

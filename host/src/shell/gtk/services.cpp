// The shell services the page may call besides the host commands: file
// dialogs, notifications, the URL opener, autostart and full screen.
#include <cctype>
#include <exception>

#include "core/handoff.h"
#include "core/os_error.h"
#include "core/policy.h"
#include "shell/gtk/autostart.h"
#include "shell/gtk/gtk_shell.h"

namespace plumo {
namespace {

using nlohmann::json;

CommandOutput out(json j) { return CommandOutput{std::move(j), nullptr}; }

// A missing key and a non-string value both give an empty string, and this file reads empty as not
// given, so an empty title or path behaves like none.
std::string text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A NUL would end the path early: the file used would not be the one named.
Error nul_in_path(const char* key, const std::string& service) {
  // For key `path` and service `opener.revealItemInDir` the message names both, so the page can
  // tell which argument was refused.
  return fail("invalid args `" + std::string(key) + "` for service `" + service +
              "`: a path cannot contain a NUL character");
}

// Only a JSON true counts: a missing key, the string "true" or the number 1 all read as false.
bool flag_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// "pdf" becomes "*.[pP][dD][fF]": file names on Linux keep their case.
std::string any_case_pattern(const std::string& ext) {
  // Letters become a bracket pair of both cases, and *, ? and [ are bracketed so they match only
  // themselves: "t?t" gives "*.[tT][?][tT]"; an empty extension gives "*.".
  std::string p = "*.";
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[') {
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

// Each object in `filters` becomes one filter named by its `name`; other entries and non-string
// extensions are skipped, and a filter left without extensions is still added.
void add_filters(GtkFileChooser* chooser, const json& args) {
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const json& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
    auto exts = f.find("extensions");
    if (exts != f.end() && exts->is_array()) {
      for (const json& e : *exts) {
        if (e.is_string())
          gtk_file_filter_add_pattern(filter, any_case_pattern(e.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Lives on the heap from file_dialog until the dialog's response, carrying the reply and whether
// an array was asked for.
struct DialogCall {
  Reply reply;
  bool multiple;
};

// Any response but accept, such as cancel or closing the dialog, answers null; with `multiple` the
// answer is an array, possibly empty, else the first path or null.
void on_dialog_response(GtkNativeDialog* d, gint response, gpointer p) {
  auto* call = static_cast<DialogCall*>(p);
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
    json paths = json::array();
    for (GSList* f = files; f; f = f->next) paths.push_back(static_cast<char*>(f->data));
    g_slist_free_full(files, g_free);
    if (call->multiple)
      result = paths;
    else if (!paths.empty())
      result = paths[0];
  }
  // An exception from the reply is swallowed so the record and the dialog are still freed.
  try {
    call->reply(out(result));
  } catch (const std::exception&) {
  }
  delete call;
  g_object_unref(d);
}

// dialog.open {filters, multiple, directory, title, defaultPath} → path, [paths] or null;
// dialog.save {filters, title, defaultPath} → path or null.
void file_dialog(GtkShell& shell, bool save, const json& args, Reply reply) {
  // Save ignores `directory` and `multiple`: only an open dialog selects folders or several files.
  bool directory = !save && flag_arg(args, "directory");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_arg(args, "title");
  // An empty title passes null, leaving the title to the dialog.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), shell.window(), action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  bool multiple = !save && flag_arg(args, "multiple");
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  add_filters(chooser, args);
  std::string preset = text_arg(args, "defaultPath");
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // The suggested name is the preset's last part and the starting folder is set only for an
    // absolute preset: "/home/u/a.md" starts in /home/u named a.md, while "a.md" only sets the
    // name.
    if (!preset.empty()) {
      gchar* base = g_path_get_basename(preset.c_str());
      if (g_path_is_absolute(preset.c_str())) {
        gchar* dir = g_path_get_dirname(preset.c_str());
        gtk_file_chooser_set_current_folder(chooser, dir);
        g_free(dir);
      }
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(base);
    }
  } else if (!preset.empty() && g_file_test(preset.c_str(), G_FILE_TEST_IS_DIR)) {
    // An open preset is used only when it is an existing folder; a file path is ignored.
    gtk_file_chooser_set_current_folder(chooser, preset.c_str());
  }
  // The reply moves into the record that on_dialog_response answers through and then deletes.
  auto* call = new DialogCall{std::move(reply), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The portal counts only inside a Flatpak sandbox, marked by /.flatpak-info.
bool names_a_notification_service(GVariant* names) {
  bool found = false;
  GVariantIter* it = nullptr;
  const gchar* name = nullptr;
  g_variant_get(names, "(as)", &it);
  while (g_variant_iter_loop(it, "&s", &name)) {
    if (g_str_equal(name, "org.freedesktop.Notifications") ||
        g_str_equal(name, "org.gtk.Notifications") ||
        (g_str_equal(name, "org.freedesktop.portal.Desktop") &&
         g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS))) {
      found = true;
    }
  }
  g_variant_iter_free(it);
  return found;
}

// One record per permission check; `activatable_asked` selects the second round, which asks for
// the names the bus can start rather than those running.
struct PermissionQuery {
  GDBusConnection* bus;
  std::function<void(bool)> done;
  bool activatable_asked = false;
};

void ask_bus_for_names(PermissionQuery* q);

void on_bus_names(GObject* source, GAsyncResult* result, gpointer p) {
  auto* q = static_cast<PermissionQuery*>(p);
  // A failed or timed-out call gives no names and counts as not found, which still leads to the
  // second round.
  GVariant* names = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  bool found = names && names_a_notification_service(names);
  if (names) g_variant_unref(names);
  // A server that the bus starts on demand counts too: many desktops start theirs that way,
  // and an autostarted Plumo may ask before it has ever run.
  if (!found && !q->activatable_asked) {
    // The record passes to the second call rather than being deleted, so at most two calls are
    // made before `done` runs.
    q->activatable_asked = true;
    return ask_bus_for_names(q);
  }
  try {
    q->done(found);
  } catch (const std::exception&) {
  }
  delete q;
}

void ask_bus_for_names(PermissionQuery* q) {
  // Each call times out after 2000 ms, so the answer can take about four seconds when both rounds
  // run out.
  g_dbus_connection_call(
      q->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      q->activatable_asked ? "ListActivatableNames" : "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, on_bus_names, q);
}

// Notifications are possible when a notification server (or the portal) is on the session bus
// or can be started by it.
void notification_permission(GtkShell& shell, std::function<void(bool)> done) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(shell.app()));
  // Without a bus connection the answer is false, given before this function returns.
  if (!bus) return done(false);
  ask_bus_for_names(new PermissionQuery{bus, std::move(done)});
}

void send_notification(GtkShell& shell, const json& args) {
  GNotification* n = g_notification_new(text_arg(args, "title").c_str());
  std::string body = text_arg(args, "body");
  if (!body.empty()) g_notification_set_body(n, body.c_str());
  g_application_send_notification(G_APPLICATION(shell.app()), nullptr, n);
  g_object_unref(n);
}

Result<Unit> open_url(const std::string& url) {
  // The opener policy is checked before anything is launched; a refused URL fails with its text in
  // the message.
  if (!opener_allows(url)) return fail("not allowed to open " + url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return from_gerror(error);
  return Unit{};
}

}  // namespace

void call_service(GtkShell& shell, const std::string& name, const json& args, Reply reply) {
  const std::string& app_id = shell.info().app_id;
  // This check runs before the name is looked at, so any service given such a `defaultPath` is
  // refused, even one that has no use for it.
  if (text_arg(args, "defaultPath").find('\0') != std::string::npos)
    return reply(nul_in_path("defaultPath", name));
  if (name == "dialog.open" || name == "dialog.save")
    return file_dialog(shell, name == "dialog.save", args, reply);
  if (name == "notification.isPermissionGranted") {
    // requestPermission asks the user nothing: it runs the same bus check and maps it to "granted"
    // or "denied".
    return notification_permission(shell, [reply](bool ok) { reply(out(ok)); });
  }
  if (name == "notification.requestPermission") {
    return notification_permission(shell,
                                   [reply](bool ok) { reply(out(ok ? "granted" : "denied")); });
  }
  if (name == "notification.sendNotification") {
    send_notification(shell, args);
    // Answers null once the notification is handed over, without knowing whether the server shows
    // it.
    return reply(out(nullptr));
  }
  if (name == "opener.openUrl") {
    auto opened = open_url(text_arg(args, "url"));
    return opened ? reply(out(nullptr)) : reply(Error{opened.error()});
  }
  if (name == "opener.revealItemInDir") {
    const std::string path = text_arg(args, "path");
    // Checked here because the check above covers only `defaultPath`.
    if (path.find('\0') != std::string::npos) return reply(nul_in_path("path", name));
    reveal_in_file_manager(path);
    return reply(out(nullptr));
  }
  if (name == "autostart.enable" || name == "autostart.disable") {
    auto done = name == "autostart.enable" ? autostart_enable(app_id, shell.info().product)
                                           : autostart_disable(app_id);
    return done ? reply(out(nullptr)) : reply(Error{done.error()});
  }
  if (name == "autostart.isEnabled") return reply(out(autostart_is_enabled(app_id)));
  if (name == "window.setFullscreen") {
    if (shell.window()) {
      if (flag_arg(args, "on"))
        gtk_window_fullscreen(shell.window());
      else
        gtk_window_unfullscreen(shell.window());
    }
    return reply(out(nullptr));
  }
  if (name == "window.isFullscreen") return reply(out(shell.is_fullscreen()));
  reply(fail("not allowed: " + name));
}

}  // namespace plumo

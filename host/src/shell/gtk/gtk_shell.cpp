#include "shell/gtk/gtk_shell.h"

#include <exception>

#include "core/os_error.h"
#include "core/policy.h"
#include "shell/gtk/font_families.h"
#include "shell/gtk/placeholder.h"
#include "shell/gtk/start_up.h"
#include "shell/gtk/tray.h"

namespace plumo {
namespace {

// How long Quit waits for the page to write what it holds: a database of pictures
// can take seconds to store on a busy machine, and cutting it short loses the last edits.
constexpr guint kFlushTimeoutMs = 30000;

std::vector<std::string> to_strings(gchar** argv) {
  std::vector<std::string> out;
  for (gchar** a = argv; a && *a; ++a) out.emplace_back(*a);
  return out;
}

bool instance_running(const std::string& app_id) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", app_id.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  gboolean has_owner = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &has_owner);
    g_variant_unref(r);
  }
  g_object_unref(bus);
  return has_owner;
}

}  // namespace

std::string folder_beside_program(const char* rel) {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return {};
  gchar* dir = g_path_get_dirname(exe);
  gchar* folder = g_build_filename(dir, rel, nullptr);
  std::string path = g_file_test(folder, G_FILE_TEST_IS_DIR) ? folder : "";
  g_free(folder);
  g_free(dir);
  g_free(exe);
  return path;
}

std::unique_ptr<Shell> make_shell(const AppInfo& info, bool automation) {
  return std::make_unique<GtkShell>(info, automation);
}

GtkShell::GtkShell(const AppInfo& info, bool automation)
    : m_info(info), m_automation(automation), m_secret(random_hex(32)) {}

GtkShell::~GtkShell() {
  m_tray.reset();
  if (m_app) g_object_unref(m_app);
}

Result<int> GtkShell::run(const std::vector<std::string>& argv, ShellHooks hooks) {
  m_hooks = std::move(hooks);
  // Window class and .desktop file share the identifier, so desktops match them.
  g_set_prgname(m_info.app_id.c_str());
  g_set_application_name(m_info.product.c_str());
  m_app = gtk_application_new(m_info.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(m_app, "command-line", G_CALLBACK(on_command_line), this);

  // Before GTK and WebKit start threads that read the environment.
  prefer_cpu_painting_without_gpu();
  // Without a display only a hand-over to a running instance can work; checked
  // before registering, since GTK ends the process if its start-up finds none.
  if (!gtk_init_check(nullptr, nullptr) && !instance_running(m_info.app_id)) {
    return fail("cannot open the display");
  }
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(m_app), nullptr, &error)) return from_gerror(error);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(m_app), static_cast<int>(argv.size()), args.data());
  if (m_start_error) return fail(*m_start_error);
  return status;
}

int GtkShell::on_command_line(GApplication* app, GApplicationCommandLine* cmdline, GtkShell* self) {
  try {
    gchar** argv = g_application_command_line_get_arguments(cmdline, nullptr);
    std::vector<std::string> args = to_strings(argv);
    g_strfreev(argv);
    if (g_application_command_line_get_is_remote(cmdline)) {
      const gchar* cwd = g_application_command_line_get_cwd(cmdline);
      // A hand-over that fails must never end the instance that is running.
      try {
        if (self->m_started && self->m_hooks.second_launch)
          self->m_hooks.second_launch(args, cwd ? cwd : "");
      } catch (const std::exception&) {
      }
      return 0;
    }
    Result<Unit> started = self->start_first_instance();
    if (started) return 0;
    self->m_start_error = started.error();
  } catch (const std::exception& e) {
    self->m_start_error = e.what();
  }
  g_application_quit(app);
  return 1;
}

WebKitWebContext* GtkShell::make_web_context() {
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), m_info.app_id.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), m_info.app_id.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  install_page_scheme(*this, context);
  enable_spell_checking(context);
  if (m_automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(
        context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, GtkShell* self) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, self->m_info.product.c_str());
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          // The driver takes over the one window there is; it never gets a second.
          g_signal_connect(
              session, "create-web-view",
              G_CALLBACK(+[](WebKitAutomationSession*, GtkShell* s) { return s->m_view; }), self);
        }),
        this);
  }
  return context;
}

Result<Unit> GtkShell::start_first_instance() {
  // Lives in the tray while its window is hidden; only quit() lets go.
  g_application_hold(G_APPLICATION(m_app));
  load_window_icons(m_info.app_id);
  // Without its module the page could not move a book or a backup: refuse to start.
  Result<std::string> extensions = find_byte_channel();
  if (!extensions) return Error{extensions.error()};

  WebKitWebContext* context = make_web_context();
  webkit_web_context_set_web_extensions_directory(context, extensions.value().c_str());
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_page_bridge(*this, content);
  m_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", m_automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  install_page_guards(*this, m_view);
  install_page_recovery(*this, m_view);
  install_byte_channel(*this, m_view);

  m_window = GTK_WINDOW(gtk_application_window_new(m_app));
  gtk_window_set_title(m_window, m_info.product.c_str());
  gtk_window_set_default_size(m_window, 1240, 800);
  GdkGeometry min{};
  min.min_width = 900;
  min.min_height = 600;
  gtk_window_set_geometry_hints(m_window, nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(m_window), wrap_with_placeholder(m_view));
  // Closing only hides: the page keeps running for its reminders; Quit ends it.
  g_signal_connect(m_window, "delete-event",
                   G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     gtk_widget_hide(w);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(m_window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, GtkShell* self) -> gboolean {
                     self->m_fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, GtkShell* self) {
                     self->m_window = nullptr;
                     self->m_view = nullptr;
                   }),
                   this);
  // Bytes the page never fetched are dropped: at once when the page it was sent
  // to goes away, or after a while.
  g_signal_connect(m_view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, GtkShell* self) {
                     if (event != WEBKIT_LOAD_STARTED) return;
                     self->m_uploads.clear();
                     self->m_downloads.clear();
                   }),
                   this);
  g_timeout_add_seconds(
      10,
      +[](gpointer p) -> gboolean {
        auto* self = static_cast<GtkShell*>(p);
        self->m_uploads.drop_stale();
        self->m_downloads.drop_stale();
        return G_SOURCE_CONTINUE;
      },
      this);
  webkit_web_view_load_uri(m_view, kStartUri);
  m_started = true;

  if (m_hooks.setup) {
    Result<Unit> set_up = m_hooks.setup();
    if (!set_up) return set_up;
  }
  if (!m_stay_hidden) show_main_window();
  return Unit{};
}

FontFamilies GtkShell::font_families(const std::vector<std::string>& names) const {
  return list_font_families(names);
}

void GtkShell::show_main_window() {
  if (!m_window) return;
  m_stay_hidden = false;
  m_presented = true;
  gtk_widget_show(GTK_WIDGET(m_window));
  gtk_window_deiconify(m_window);
  gtk_window_present(m_window);
}

void GtkShell::hide_main_window() {
  if (!m_window) return;
  // Before the first show this keeps the window from ever flashing up.
  if (!m_presented) m_stay_hidden = true;
  gtk_widget_hide(GTK_WIDGET(m_window));
}

Result<Unit> GtkShell::create_tray(const std::string& title, const std::vector<MenuItem>& menu,
                                   std::function<void(const std::string& id)> on_item) {
  auto tray = Tray::create(m_info.app_id, title, menu, std::move(on_item));
  if (!tray) return Error{tray.error()};
  m_tray = std::move(tray).value();
  return Unit{};
}

void GtkShell::emit(const std::string& event, const nlohmann::json& payload) {
  if (!m_view) return;
  // Replacing bad UTF-8 keeps a payload from throwing inside a GLib callback.
  std::string message = nlohmann::json{{"event", event}, {"payload", payload}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "message", g_variant_new_string(message.c_str()));
  // The payload travels as an argument, never spliced into script text.
  webkit_web_view_call_async_javascript_function(
      m_view, "window.__PLUMO__ && window.__PLUMO__.__emit(message)", -1,
      g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::choose_save_path(const std::string& suggested,
                                std::function<void(Result<std::optional<std::string>>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, m_window, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  // Not modal: the page keeps running and several saves may be open at once.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested.c_str());
  auto* pending = new std::function<void(Result<std::optional<std::string>>)>(std::move(done));
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
        auto* cb = static_cast<std::function<void(Result<std::optional<std::string>>)>*>(p);
        std::optional<std::string> path;
        bool not_local = false;
        if (response == GTK_RESPONSE_ACCEPT) {
          gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
          if (file)
            path = std::string(file);
          else
            not_local = true;
          g_free(file);
        }
        try {
          if (not_local)
            (*cb)(fail("The chosen location is not a local file"));
          else
            (*cb)(path);
        } catch (const std::exception&) {
        }
        delete cb;
        g_object_unref(d);
      }),
      pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::quit() {
  if (m_quitting) return;
  m_quitting = true;
  if (!m_view) return finish_quit();
  // Whichever comes first, the page's answer or the timeout, ends the program.
  struct Flush {
    GtkShell* shell;
    guint timeout = 0;
    bool done = false;
  };
  auto* flush = new Flush{this};
  flush->timeout = g_timeout_add(
      kFlushTimeoutMs,
      +[](gpointer p) -> gboolean {
        auto* f = static_cast<Flush*>(p);
        f->timeout = 0;
        if (!f->done) {
          f->done = true;
          f->shell->finish_quit();
        }
        return G_SOURCE_REMOVE;
      },
      flush);
  webkit_web_view_call_async_javascript_function(
      m_view, "if (window.__PLUMO_FLUSH__) await window.__PLUMO_FLUSH__(); return true", -1,
      nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer p) {
        auto* f = static_cast<Flush*>(p);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
        if (v) g_object_unref(v);
        if (error) g_error_free(error);
        if (f->timeout) g_source_remove(f->timeout);
        if (!f->done) {
          f->done = true;
          f->shell->finish_quit();
        }
        delete f;
      },
      flush);
}

void GtkShell::finish_quit() {
  m_tray.reset();
  // Destroying the view closes its web process cleanly, so the storage it wrote reaches disk.
  if (m_window) gtk_widget_destroy(GTK_WIDGET(m_window));
  g_application_release(G_APPLICATION(m_app));
  g_application_quit(G_APPLICATION(m_app));
}

}  // namespace plumo

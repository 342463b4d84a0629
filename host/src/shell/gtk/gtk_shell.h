#pragma once
#include <gtk/gtk.h>

#include "core/byte_store.h"
#include "core/descriptor_budget.h"
#include "shell/gtk/compat.h"
#include "shell/shell.h"

namespace plumo {

class Tray;

class GtkShell final : public Shell {
 public:
  GtkShell(const AppInfo& info, bool automation);
  ~GtkShell() override;

  Result<int> run(const std::vector<std::string>& argv, ShellHooks hooks) override;
  bool has_main_window() const override { return m_window != nullptr; }
  void show_main_window() override;
  void hide_main_window() override;
  bool can_shield_from_capture() const override { return false; }
  void set_capture_shield(bool) override {}
  Result<Unit> create_tray(const std::string& title, const std::vector<MenuItem>& menu,
                           std::function<void(const std::string& id)> on_item) override;
  void emit(const std::string& event, const nlohmann::json& payload) override;
  void choose_save_path(const std::string& suggested,
                        std::function<void(Result<std::optional<std::string>>)> done) override;
  void quit() override;
  std::vector<std::string> spell_languages(
      const std::optional<std::vector<std::string>>& set) override;
  FontFamilies font_families(const std::vector<std::string>& names) const override;

  // Used by the page glue (page_scheme.cpp, page_bridge.cpp, page_guards.cpp, page_bytes.cpp).
  const AppInfo& info() const { return m_info; }
  const std::string& bridge_secret() const { return m_secret; }
  WebKitWebView* view() const { return m_view; }
  ByteStore& uploads() override { return m_uploads; }
  std::shared_ptr<DescriptorBudget> descriptors() override { return m_descriptors; }
  SealedStore& downloads() { return m_downloads; }
  const ShellHooks& hooks() const { return m_hooks; }
  GtkApplication* app() const { return m_app; }
  GtkWindow* window() const { return m_window; }
  bool is_fullscreen() const { return m_fullscreen; }

 private:
  static int on_command_line(GApplication* app, GApplicationCommandLine* cmdline, GtkShell* self);
  Result<Unit> start_first_instance();
  WebKitWebContext* make_web_context();
  void finish_quit();

  AppInfo m_info;
  bool m_automation;
  std::string m_secret;
  ShellHooks m_hooks;
  GtkApplication* m_app = nullptr;
  GtkWindow* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  std::unique_ptr<Tray> m_tray;
  ByteStore m_uploads;
  std::shared_ptr<DescriptorBudget> m_descriptors = std::make_shared<DescriptorBudget>();
  SealedStore m_downloads;
  bool m_started = false;
  bool m_presented = false;
  bool m_stay_hidden = false;
  bool m_fullscreen = false;
  bool m_quitting = false;
  std::optional<std::string> m_start_error;
};

// `rel` resolved against the running program's folder, when that is a folder; else empty.
std::string folder_beside_program(const char* rel);

// Spelling is checked from the start, in the languages the page asks for.
void enable_spell_checking(WebKitWebContext* context);

// Page glue, one file each.
void install_page_scheme(GtkShell& shell, WebKitWebContext* context);
void install_page_bridge(GtkShell& shell, WebKitUserContentManager* content);
void install_page_guards(GtkShell& shell, WebKitWebView* view);
// Reloads the page when its web process ends; asks after a few losses in a row.
void install_page_recovery(GtkShell& shell, WebKitWebView* view);
// The bridge's byte channel: the folder holding its web process module, or why
// the program cannot start; then the answers to that module's messages.
Result<std::string> find_byte_channel();
void install_byte_channel(GtkShell& shell, WebKitWebView* view);
// The shell services the page may call through the bridge ("dialog.open"…).
void call_service(GtkShell& shell, const std::string& name, const nlohmann::json& args,
                  Reply reply);

}  // namespace plumo

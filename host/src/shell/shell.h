#pragma once
// The platform layer: one window holding the page, a tray icon, single
// instance, and the services the page may call. Platform-free types only;
// shell/<platform>/ implements it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands.h"
#include "core/result.h"

namespace plumo {

struct AppInfo {
  std::string product;  // "Plumo"
  std::string version;  // "1.2.1"
  std::string app_id;   // reverse-domain, names the instance and the profile folder
  std::string
      update_origin;  // allowed by connect-src besides the app itself; empty: no update check
  std::string update_owner;  // the repository whose latest release the update check reads
  std::string update_repo;
};

struct MenuItem {
  std::string id;
  std::string label;
};

struct ShellHooks {
  // Runs once after the main window exists, before it is first shown.
  std::function<Result<Unit>()> setup;
  // Another launch handed over its arguments and working directory.
  std::function<void(const std::vector<std::string>& args, const std::string& cwd)> second_launch;
  // Answers the page's host commands.
  std::function<void(const std::string& name, const nlohmann::json& args, Reply reply)> command;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs the program until it ends: the exit status, or the reason it could not start.
  virtual Result<int> run(const std::vector<std::string>& argv, ShellHooks hooks) = 0;

  virtual bool has_main_window() const = 0;
  // Shown, restored from minimised and focused, each tried even if another fails.
  virtual void show_main_window() = 0;
  virtual void hide_main_window() = 0;

  // Whether the window can be kept out of screen captures and recordings.
  virtual bool can_shield_from_capture() const = 0;
  virtual void set_capture_shield(bool on) = 0;

  virtual Result<Unit> create_tray(const std::string& title, const std::vector<MenuItem>& menu,
                                   std::function<void(const std::string& id)> on_item) = 0;

  // Raises `event` in the page with a JSON payload.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;

  // The system's save dialog with a suggested name; nullopt when cancelled.
  virtual void choose_save_path(const std::string& suggested,
                                std::function<void(Result<std::optional<std::string>>)> done) = 0;

  // Sets the languages spelling is checked in (dictionary names) when given;
  // answers the ones checked in now, which leaves out those without a dictionary.
  virtual std::vector<std::string> spell_languages(
      const std::optional<std::vector<std::string>>& set) = 0;
  // The installed font families; safe to call away from the main loop.
  virtual FontFamilies font_families(const std::vector<std::string>& names) const = 0;

  // Bytes the page uploaded through the byte channel, for commands to take.
  virtual ByteStore& uploads() = 0;
  // The slots for descriptors the byte channel and the commands hold, shared by both.
  virtual std::shared_ptr<DescriptorBudget> descriptors() = 0;

  // Lets the page write what it still holds, then ends the program with status 0.
  virtual void quit() = 0;
};

std::unique_ptr<Shell> make_shell(const AppInfo& info, bool automation);

}  // namespace plumo

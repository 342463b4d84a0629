// Plumo's entry: the start-up file, single instance, the window with the
// page, the tray, and the host commands.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/file_argument.h"
#include "core/handoff.h"
#include "core/pending_open_file.h"
#include "shell/shell.h"

#ifndef PLUMO_APP_ID
#error "PLUMO_APP_ID must be set by the build"
#endif

namespace {

constexpr const char* kProduct = "Plumo";
constexpr const char* kVersion = PLUMO_VERSION;

bool has_arg(const std::vector<std::string>& args, const char* flag) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == flag) return true;
  }
  return false;
}

int start(const std::vector<std::string>& args) {
  using namespace plumo;
  PendingOpenFile pending;
  pending.put(find_file_argument(args));
  const bool hidden = has_arg(args, "--hidden");

  std::unique_ptr<Shell> shell =
      make_shell(AppInfo{kProduct, kVersion, PLUMO_APP_ID, PLUMO_UPDATE_ORIGIN, PLUMO_UPDATE_OWNER,
                         PLUMO_UPDATE_REPO},
                 has_arg(args, "--automation"));
  CommandServices services;
  services.pending = &pending;
  services.uploads = &shell->uploads();
  services.choose_save_path = [&shell](const std::string& name, auto done) {
    shell->choose_save_path(name, std::move(done));
  };
  services.set_capture_shield = [&shell](bool on) { shell->set_capture_shield(on); };
  services.spell_languages = [&shell](const auto& set) { return shell->spell_languages(set); };
  services.font_families = [&shell](const auto& names) { return shell->font_families(names); };
  services.run_in_background = run_on_thread_then_main;
  services.descriptors = shell->descriptors();
  CommandTable commands(services);

  ShellHooks hooks;
  hooks.command = [&commands](const std::string& name, const nlohmann::json& a, Reply reply) {
    commands.dispatch(name, a, std::move(reply));
  };
  hooks.setup = [&]() -> Result<Unit> {
    auto tray = shell->create_tray(kProduct, {{"show", "Open Plumo"}, {"quit", "Quit"}},
                                   [&shell](const std::string& id) {
                                     if (id == "show") shell->show_main_window();
                                     if (id == "quit") {
                                       remove_handoff_files();
                                       shell->quit();
                                     }
                                   });
    if (!tray) return tray;
    // What an earlier run handed to the Bluetooth sender is not kept in clear.
    remove_handoff_files();
    if (!shell->has_main_window()) return Unit{};
    shell->set_capture_shield(true);
    // A file to open keeps the window in front even on a hidden start.
    if (hidden && !pending.holds_path()) shell->hide_main_window();
    return Unit{};
  };
  hooks.second_launch = [&shell](const std::vector<std::string>& forwarded,
                                 const std::string& cwd) {
    // Relative paths belong to the launch that wrote them, not to this process.
    if (auto path = find_file_argument(forwarded, cwd)) shell->emit("open-file", *path);
    shell->show_main_window();
  };

  Result<int> status = shell->run(args, std::move(hooks));
  if (!status) {
    std::fprintf(stderr, "Plumo failed to start: %s\n", status.error().c_str());
    return 1;
  }
  return status.value();
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (a share client, the launcher's pipe) costs a write error,
  // not the program: GIO ignores the signal too, but only once its first socket exists.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  if (argc == 2 && args[1] == "--version") {
    std::printf("%s %s\n", kProduct, kVersion);
    return 0;
  }
  try {
    return start(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Plumo failed to start: %s\n", e.what());
    return 1;
  }
}

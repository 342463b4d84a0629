#pragma once
// The host commands the page calls by name: one table, one dispatch.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/byte_store.h"
#include "core/descriptor_budget.h"
#include "core/pending_open_file.h"
#include "core/result.h"
#include "core/sealed_bytes.h"

namespace plumo {

// A command's answer: JSON, or raw octets when `bytes` is set (sealed, so the
// page's web process can be handed them as they are).
struct CommandOutput {
  nlohmann::json json;
  std::shared_ptr<const SealedBytes> bytes;
};

// The installed font families, and the family drawing each name asked about.
struct FontFamilies {
  std::vector<std::string> families;
  std::vector<std::pair<std::string, std::optional<std::string>>> resolved;
};

// Called exactly once per call, on the thread that runs the main loop.
using Reply = std::function<void(Result<CommandOutput>)>;

// What the commands need from the platform.
struct CommandServices {
  PendingOpenFile* pending = nullptr;
  // Uploads the page referenced as {"$bytes": id} instead of a byte list.
  ByteStore* uploads = nullptr;
  // Asks the user where to save; done(path), done(nullopt) when cancelled, or an error.
  std::function<void(const std::string& suggested,
                     std::function<void(Result<std::optional<std::string>>)> done)>
      choose_save_path;
  // Turns capture protection of the main window on or off; ignored where impossible.
  std::function<void(bool on)> set_capture_shield;
  // Sets the spelling languages (dictionary names such as "fr_FR") when given;
  // answers the ones the engine checks in now.
  std::function<std::vector<std::string>(const std::optional<std::vector<std::string>>& set)>
      spell_languages;
  // May run away from the main loop.
  std::function<FontFamilies(const std::vector<std::string>& names)> font_families;
  // Runs `work` away from the main loop, then `done` on it.
  std::function<void(std::function<void()> work, std::function<void()> done)> run_in_background;
  // Slots for reads in flight and results not yet fetched; shared with the byte channel.
  std::shared_ptr<DescriptorBudget> descriptors = std::make_shared<DescriptorBudget>();
};

class CommandTable {
 public:
  explicit CommandTable(CommandServices services);

  // Runs the command `name` with its named arguments; unknown names reject.
  void dispatch(const std::string& name, const nlohmann::json& args, Reply reply);
  static const std::vector<std::string>& names();

 private:
  CommandServices m_services;
};

// Runs `work` on a new thread and `done` on the default main context.
void run_on_thread_then_main(std::function<void()> work, std::function<void()> done);
// Runs `done` on the default main context, from any thread.
void run_on_main(std::function<void()> done);

}  // namespace plumo

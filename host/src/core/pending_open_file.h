#pragma once
#include <mutex>
#include <optional>
#include <string>

namespace plumo {

// The one-slot store for the file the program was started with: written once
// at start, emptied by the first `take_open_file`.
class PendingOpenFile {
 public:
  void put(std::optional<std::string> path);
  // Empties the slot and returns what it held.
  std::optional<std::string> take();
  bool holds_path() const;

 private:
  mutable std::mutex m_lock;
  std::optional<std::string> m_path;
};

}  // namespace plumo

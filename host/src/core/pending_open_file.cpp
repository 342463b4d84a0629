/*
 * One mutex guards the start-up file slot, so put, take and holds_path can run on different
 * threads.
 */
#include "core/pending_open_file.h"

#include <utility>

namespace plumo {

void PendingOpenFile::put(std::optional<std::string> path) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_path = std::move(path);
}

std::optional<std::string> PendingOpenFile::take() {
  std::lock_guard<std::mutex> hold(m_lock);
  std::optional<std::string> path;
  // Swapping leaves the slot empty, so a second take returns nullopt.
  path.swap(m_path);
  return path;
}

bool PendingOpenFile::holds_path() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_path.has_value();
}

}  // namespace plumo

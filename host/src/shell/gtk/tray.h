#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell/shell.h"

namespace plumo {

// The status-area icon (StatusNotifierItem through libayatana-appindicator)
// with its menu; it lives as long as this object.
class Tray {
 public:
  static Result<std::unique_ptr<Tray>> create(const std::string& app_id, const std::string& title,
                                              const std::vector<MenuItem>& menu,
                                              std::function<void(const std::string& id)> on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  Tray() = default;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace plumo

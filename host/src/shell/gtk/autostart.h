#pragma once
#include <string>

#include "core/result.h"

namespace plumo {

// Start at login, hidden in the tray: an XDG autostart entry
// ~/.config/autostart/<app id>.desktop whose Exec is this program with --hidden.
Result<Unit> autostart_enable(const std::string& app_id, const std::string& product);
Result<Unit> autostart_disable(const std::string& app_id);
bool autostart_is_enabled(const std::string& app_id);

}  // namespace plumo

#pragma once
// Hands a file to the system's Bluetooth sender, with a file-manager window on it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace plumo {

struct HandoffOptions {
  // Programs tried in order (a bare name is looked up in PATH).
  std::vector<std::string> senders{"bluetooth-sendto", "blueman-sendto"};
  // Folder for the file; empty means this process's private temporary folder.
  std::string folder;
  // Ask the file manager (org.freedesktop.FileManager1) to show the file.
  bool reveal = true;
};

// Writes `data` under the final component of `name` (mode 0600, no links
// followed), reveals it (best effort) and starts the first sender found with
// the file as its argument, never waiting for it. Returns the file's path.
// Errors: "bad name" for an empty, "." or ".." name; the OS text when the file
// cannot be written (nothing is started) or no sender can be started (the
// file stays).
Result<std::string> bluetooth_send(const std::string& name, const std::vector<std::uint8_t>& data,
                                   const HandoffOptions& options = {});

// Removes every hand-off folder of this user in the temporary folder, with the
// files in it: this process's and those an earlier run left behind. Called at
// start and at Quit, so a note handed to the sender never outlives the program
// in clear. Links are never followed; anything else is left alone.
void remove_handoff_files();

// Asks the file manager (org.freedesktop.FileManager1 on the session bus) to
// show `path` selected in its folder. Best effort, and nothing waits for it:
// the connection and the call complete later on the default main context.
void reveal_in_file_manager(const std::string& path);

}  // namespace plumo

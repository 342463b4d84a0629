#pragma once
// "Plumo Backups" in the user's Documents folder: listing, writing, pruning.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace plumo {

struct BackupEntry {
  std::string name;  // file name, as UTF-8 (invalid bytes replaced)
  std::string path;  // backup folder + "/" + name, as UTF-8
};

// The user's Documents folder (XDG); without a user-dirs entry, "Documents" in the home
// folder, as the user-dirs default would name it. Nothing only without a home folder.
std::optional<std::string> user_documents_folder();

// Backups in <documents>/Plumo Backups, greatest name first (byte-wise).
// Never fails: an unknown, missing or unreadable folder gives an empty list.
std::vector<BackupEntry> backup_list(
    const std::optional<std::string>& documents = user_documents_folder());

// Writes `data` under the cleaned `name`, atomically, then prunes the program's own
// backups ("Plumo-YYYYMMDD-HHMM.plmo") to seven, always keeping the one just written;
// other files are never deleted. Returns its full path. Errors: "unknown path",
// "bad name" (nothing but the extension survives the cleaning), "A different backup
// is already named …" (the cleaning changed the name onto an existing file), or the OS text.
Result<std::string> backup_write(
    const std::string& name, const std::vector<std::uint8_t>& data,
    const std::optional<std::string>& documents = user_documents_folder());

}  // namespace plumo

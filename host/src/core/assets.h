#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace plumo {

// One packed page file: its key ("/app.js") and its Brotli data inside the blob.
struct AssetEntry {
  const char* key;
  std::size_t offset;
  std::size_t packed_size;
  std::size_t plain_size;
};

struct Asset {
  std::string key;
  std::string content_type;
  std::vector<std::uint8_t> body;
  // Pages and every script, workers' modules included: each takes its policy
  // from its own response.
  bool carries_policy() const {
    return content_type == "text/html" || content_type == "text/javascript";
  }
};

// The page files compiled into the program, looked up by request path.
class AssetTable {
 public:
  AssetTable(const AssetEntry* entries, std::size_t count, const std::uint8_t* blob);

  // The decompressed file that answers `path`.
  Result<Asset> serve(const std::string& path) const;

 private:
  const AssetEntry* find(const std::string& key) const;
  // The entry for `path`, else path + ".html", path + "/index.html", then "/index.html".
  const AssetEntry* resolve(const std::string& path) const;

  const AssetEntry* m_entries;
  std::size_t m_count;
  const std::uint8_t* m_blob;
};

// Content type for a key by its extension; unknown ones are octet streams.
std::string content_type_for(const std::string& key);

// The table the build packed from the page (defined by generated code).
const AssetTable& compiled_assets();

}  // namespace plumo

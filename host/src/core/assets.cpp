/*
 * Serves the page files compiled into the program. resolve maps a request path onto a table key by
 * trying a fixed list of fallbacks. serve then decompresses that entry's Brotli bytes from the
 * shared blob into a buffer sized by the stored plain size, and content_type_for picks the
 * response type from the key's extension.
 */
#include "core/assets.h"

#include <brotli/decode.h>

#include <cstring>

namespace plumo {

AssetTable::AssetTable(const AssetEntry* entries, std::size_t count, const std::uint8_t* blob)
    : m_entries(entries), m_count(count), m_blob(blob) {}

const AssetEntry* AssetTable::find(const std::string& key) const {
  for (std::size_t i = 0; i < m_count; ++i) {
    if (key == m_entries[i].key) return &m_entries[i];
  }
  return nullptr;
}

const AssetEntry* AssetTable::resolve(const std::string& path) const {
  // The last fallback lets any unmatched path reach the entry page: "/notes" tries "/notes",
  // "/notes.html", "/notes/index.html", then "/index.html".
  for (const std::string& key :
       {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (const AssetEntry* e = find(key)) return e;
  }
  return nullptr;
}

Result<Asset> AssetTable::serve(const std::string& path) const {
  const AssetEntry* e = resolve(path);
  if (!e) return fail("no page asset for " + path);
  // The body is sized up front to plain_size; out_size passes that capacity in and receives the
  // decoded length back.
  Asset asset{e->key, content_type_for(e->key), std::vector<std::uint8_t>(e->plain_size)};
  std::size_t out_size = asset.body.size();
  BrotliDecoderResult r =
      BrotliDecoderDecompress(e->packed_size, m_blob + e->offset, &out_size, asset.body.data());
  // A packed size that disagrees with the stored one means a broken build, not bad input.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != e->plain_size) {
    return fail(std::string("corrupt page asset ") + e->key);
  }
  return asset;
}

std::string content_type_for(const std::string& key) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {
      {".html", "text/html"},      {".css", "text/css"},      {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".svg", "image/svg+xml"}, {".woff2", "font/woff2"},
  };
  for (const auto& t : kTypes) {
    std::size_t n = std::strlen(t.ext);
    // A key must be longer than the extension, so a bare ".css" never matches; the first matching
    // row wins.
    if (key.size() > n && key.compare(key.size() - n, n, t.ext) == 0) return t.type;
  }
  return "application/octet-stream";
}

}  // namespace plumo

/*
 * Tests the table that serves the page's compressed assets. A helper compresses strings with
 * Brotli into one blob and records an entry for each key, the way the build packs the page; the
 * tests then ask the table to serve paths. The tests check the lookup order: the exact path, then
 * the path plus .html, then index.html under it, then the page itself. They also check that bodies
 * decompress to the original bytes, that corrupt data fails with the key named, that an empty
 * table serves nothing, and that content type and policy follow the extension.
 */
#include "core/assets.h"

#include <brotli/encode.h>

#include <gtest/gtest.h>

namespace {

using plumo::AssetEntry;
using plumo::AssetTable;

// A small table packed the way the build packs the page.
struct PackedTable {
  // Every compressed stream sits back to back in this blob, and each entry's offset points at the
  // start of its own stream.
  std::vector<std::uint8_t> blob;
  // Keys are held as strings so that table() can point each entry at them only once this vector
  // has stopped growing.
  std::vector<std::string> keys;
  std::vector<AssetEntry> entries;

  void add(const std::string& key, const std::string& text) {
    // Worst-case compressed size plus slack. BrotliEncoderCompress shrinks size to the bytes it
    // actually wrote, and the entry and the insert below use that shrunk size.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> packed(size);
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, packed.data()));
    keys.push_back(key);
    // Offset is the blob's length before the append, so the first key starts at 0 and the second
    // starts at the first key's compressed size. The key stays null until table() fills it in.
    entries.push_back(AssetEntry{nullptr, blob.size(), size, text.size()});
    blob.insert(blob.end(), packed.begin(), packed.begin() + static_cast<long>(size));
  }
  AssetTable table() {
    // The char pointers are taken only here, after every add, because growth of keys could move
    // the strings. The returned table holds raw pointers into entries and blob, so this
    // PackedTable stays alive in each test.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].key = keys[i].c_str();
    return AssetTable(entries.data(), entries.size(), blob.data());
  }
};

PackedTable page() {
  PackedTable t;
  t.add("/index.html", "<!doctype html><title>Plumo</title>");
  t.add("/app.js", "render()");
  t.add("/guide.html", "guide");
  t.add("/docs/index.html", "docs");
  // A binary body with an embedded NUL. The explicit length of 6 keeps the string from stopping at
  // the NUL.
  t.add("/vendor/katex/fonts/KaTeX_Main-Regular.woff2", std::string("wOF2\0\x01", 6));
  // A zero-length file, to check that an empty body survives packing and serving.
  t.add("/empty.css", "");
  return t;
}

TEST(Assets, LooksUpThePathThenHtmlThenIndexThenThePage) {
  PackedTable packed = page();
  AssetTable table = packed.table();
  const struct {
    const char* path;
    const char* key;
  } rows[] = {
      {"/app.js", "/app.js"},     {"/guide", "/guide.html"},   {"/docs", "/docs/index.html"},
      {"/", "/index.html"},       {"/typo.js", "/index.html"}, {"/reader/sub/path", "/index.html"},
      {"/APP.JS", "/index.html"}, {"", "/index.html"},
  };
  // Wrong case, an unknown file and the empty path all fall back to /index.html. Lookup is
  // therefore case-sensitive, and a miss never fails while the page exists.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto asset = table.serve(row.path);
    ASSERT_TRUE(asset.ok()) << asset.error();
    EXPECT_EQ(asset.value().key, row.key);
  }
}

TEST(Assets, DecompressesToTheFileItself) {
  PackedTable packed = page();
  AssetTable table = packed.table();
  auto html = table.serve("/index.html");
  ASSERT_TRUE(html.ok());
  EXPECT_EQ(std::string(html.value().body.begin(), html.value().body.end()),
            "<!doctype html><title>Plumo</title>");
  EXPECT_EQ(html.value().content_type, "text/html");
  auto font = table.serve("/vendor/katex/fonts/KaTeX_Main-Regular.woff2");
  ASSERT_TRUE(font.ok());
  EXPECT_EQ(font.value().body.size(), 6u);
  auto empty = table.serve("/empty.css");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().body.empty());
}

TEST(Assets, RefusesAnEntryWhoseDataIsCorrupt) {
  PackedTable packed = page();
  // Flipping the first two bytes of the /app.js stream breaks its Brotli data. The serve must fail
  // with the key named instead of returning garbage.
  packed.blob[packed.entries[1].offset] ^= 0xff;
  packed.blob[packed.entries[1].offset + 1] ^= 0xff;
  AssetTable table = packed.table();
  auto js = table.serve("/app.js");
  ASSERT_FALSE(js.ok());
  EXPECT_EQ(js.error(), "corrupt page asset /app.js");
}

TEST(Assets, AnEmptyTableHasNoPage) {
  // With no entries there is no /index.html to fall back to, so even the page's own path fails.
  AssetTable table(nullptr, 0, nullptr);
  EXPECT_FALSE(table.serve("/index.html").ok());
}

TEST(Assets, ContentTypeFollowsTheExtension) {
  // Workers take their policy from their own response, so scripts carry it as pages do.
  const struct {
    const char* key;
    const char* type;
    bool policy;
  } rows[] = {
      {"/index.html", "text/html", true},
      {"/style.css", "text/css", false},
      {"/app.js", "text/javascript", true},
      {"/vendor/pdf.worker.min.mjs", "text/javascript", true},
      {"/icon.svg", "image/svg+xml", false},
      {"/vendor/katex/fonts/KaTeX_AMS-Regular.woff2", "font/woff2", false},
      {"/notes.json", "application/octet-stream", false},
      {"/html", "application/octet-stream", false},
  };
  // /html has no dot and .json is not listed, so both get the generic type. Per these rows, only
  // the html and javascript assets carry the policy.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(plumo::content_type_for(row.key), row.type);
    EXPECT_EQ((plumo::Asset{row.key, row.type, {}}.carries_policy()), row.policy);
  }
}

}  // namespace

/*
 * Tests subset_font on the DejaVu fonts in a fixed system folder. Each font is read whole and then
 * subset for some text. Both are read back with HarfBuzz's face reader and compared on characters,
 * glyph count and per-character advances. Further tests check the error texts for bad text,
 * unreadable fonts and a missing font folder. They also drive the font_subset command through
 * CommandTable, whose answer carries the subset as a sealed file descriptor.
 */
#include "core/font_subset.h"

#include <glib.h>
#include <hb.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "core/commands.h"
#include "support.h"

namespace {

using plumo::Bytes;

// The tests need these fonts installed; note_font_path picks the regular or bold file within this
// folder.
const std::string kFontDir = "/usr/share/fonts/truetype/dejavu";

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields empty Bytes, which the size assertions then catch.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What HarfBuzz's reader (not its subsetter) sees in a font: characters, glyphs, advances.
struct Seen {
  std::vector<hb_codepoint_t> chars;
  unsigned glyphs = 0;
  std::map<hb_codepoint_t, int> advance;  // by character
};

Seen read_font(const Bytes& bytes) {
  // The blob borrows bytes without copying and has no release callback, so bytes must outlive the
  // face and font; all of them are destroyed before returning.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  Seen seen;
  seen.glyphs = hb_face_get_glyph_count(face);
  hb_set_t* set = hb_set_create();
  hb_face_collect_unicodes(face, set);
  // Starting from HB_SET_VALUE_INVALID, hb_set_next walks the set in ascending order, so chars
  // comes out sorted like code_points' result.
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(set, &c);) {
    seen.chars.push_back(c);
    hb_codepoint_t g = 0;
    // Only characters the cmap maps to a glyph get an advance entry.
    if (hb_font_get_nominal_glyph(font, c, &g))
      seen.advance[c] = hb_font_get_glyph_h_advance(font, g);
  }
  hb_set_destroy(set);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return seen;
}

// Decodes UTF-8 into sorted, unique code points, the same shape as Seen::chars; for example "aab"
// gives two entries. The input must be valid UTF-8.
std::vector<hb_codepoint_t> code_points(const std::string& utf8) {
  std::vector<hb_codepoint_t> out;
  for (const char* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(FontSubset, KeepsExactlyTheAskedCharactersWithTheirAdvances) {
  for (bool bold : {false, true}) {
    SCOPED_TRACE(bold ? "bold" : "regular");
    const Bytes font = read_all(plumo::note_font_path(kFontDir, bold));
    // Guards against an empty or truncated read being mistaken for a font.
    ASSERT_GT(font.size(), 100000u);
    const std::string text = "Ελληνικά Русский Zażółć Tiếng Việt Čeština";
    auto subset = plumo::subset_font(font, text);
    ASSERT_TRUE(subset.ok()) << subset.error();
    const Seen whole = read_font(font), part = read_font(subset.value());
    EXPECT_EQ(part.chars, code_points(text));
    // .notdef, one glyph per character and the parts of accented letters.
    EXPECT_LE(part.glyphs, 2 * code_points(text).size() + 1);
    // at() throws if the subset maps a character that the whole font did not.
    for (const auto& [c, adv] : part.advance) EXPECT_EQ(adv, whole.advance.at(c)) << c;
    // The subset must be under a tenth of the full font's size.
    EXPECT_LT(subset.value().size() * 10, font.size());
  }
}

TEST(FontSubset, LeavesOutCharactersTheFontLacks) {
  const Bytes font = read_all(plumo::note_font_path(kFontDir, false));
  auto subset = plumo::subset_font(font, "中文ω\U0001F984");
  ASSERT_TRUE(subset.ok()) << subset.error();
  // The expected characters come from the whole font's own map, so the test holds whatever
  // coverage the installed font has.
  const auto whole = read_font(font).advance;
  // Asserts that at least one asked character really is missing, so the check below cannot pass
  // trivially.
  ASSERT_FALSE(whole.count(0x4E2D));
  std::vector<hb_codepoint_t> covered;
  for (hb_codepoint_t c : code_points("中文ω\U0001F984"))
    if (whole.count(c)) covered.push_back(c);
  EXPECT_EQ(read_font(subset.value()).chars, covered);
}

TEST(FontSubset, RefusesWhatItCannotUse) {
  const Bytes font = read_all(plumo::note_font_path(kFontDir, false));
  std::string many;
  // kMaxSubsetChars + 1 copies of a single character: the limit is reached by repeated characters
  // too, not only by distinct ones.
  for (std::size_t i = 0; i <= plumo::kMaxSubsetChars; i++) many += "中";
  struct Row {
    const char* name;
    Bytes font;
    std::string text;
    std::string error;
  } rows[] = {
      {"invalid UTF-8", font, "ab\xC3(", "the characters to subset are not valid UTF-8"},
      {"too many characters", font, many, "too many characters to subset (the limit is 65536)"},
      {"not a font", Bytes(5000, 7), "abc", "the font file cannot be read"},
      {"empty font", Bytes(), "abc", "the font file cannot be read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = plumo::subset_font(row.font, row.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.error);
  }
}

TEST(FontSubset, MissingFontFileGivesTheSystemsText) {
  // File errors carry the system's text followed by the errno in parentheses.
  auto r = plumo::note_font_subset("/nonexistent-plumo-fonts", false, "ω");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

// Through the command table, as the page calls it: sealed bytes of the subset.
TEST(FontSubset, CommandAnswersWithTheSubsetsBytes) {
  plumo::CommandServices services;
  // Work runs on a thread and its answer is delivered on the main loop, so the test must pump the
  // default main context to receive it.
  services.run_in_background = plumo::run_on_thread_then_main;
  plumo::CommandTable table(services);
  auto call = [&](const nlohmann::json& args) {
    std::optional<plumo::Result<plumo::CommandOutput>> answer;
    table.dispatch("font_subset", args,
                   [&](plumo::Result<plumo::CommandOutput> r) { answer = std::move(r); });
    // Up to 20000 rounds of 500 µs, about 10 s; if no answer comes, value() on the empty optional
    // throws and the test fails.
    for (int i = 0; !answer && i < 20000; ++i)
      g_main_context_iteration(nullptr, FALSE), g_usleep(500);
    return std::move(answer).value();
  };
  auto ok = call({{"text", "Ωμέγα"}, {"bold", true}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_TRUE(ok.value().bytes);
  // Reads the sealed descriptor's contents, allowing at most 1 << 20 bytes.
  auto bytes = plumo::read_sealed(ok.value().bytes->fd.get(), 1 << 20);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(read_font(bytes.value()).chars, code_points("Ωμέγα"));
  // Argument errors name the key and the command, then give the parser's reason.
  auto missing = call({{"bold", false}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `text` for command `font_subset`: missing required key text");
  auto wrong = call({{"text", "x"}, {"bold", "yes"}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(),
            "invalid args `bold` for command `font_subset`: expected a boolean, found a string");
}

}  // namespace

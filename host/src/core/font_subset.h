#pragma once
// Subsets of the font the PDF export embeds for text beyond Windows-1252.
#include <cstdint>
#include <string>

#include "core/result.h"
#include "core/sealed_bytes.h"

namespace plumo {

// Most characters one request may name: far more than any font holds.
constexpr std::size_t kMaxSubsetChars = 1 << 16;

// A TrueType font holding only the glyphs of the characters of `text` (UTF-8)
// that `font` covers, with their metrics and a character map; layout tables and
// hinting are left out, since a PDF viewer uses neither.
Result<Bytes> subset_font(const Bytes& font, const std::string& text);

// The embedded face's file: DejaVu Sans or DejaVu Sans Bold under `dir`.
std::string note_font_path(const std::string& dir, bool bold);

// subset_font of the note font, read from `dir`, in a sealed memfd for the page.
Result<SealedBytes> note_font_subset(const std::string& dir, bool bold, const std::string& text);

}  // namespace plumo

/*
 * Builds small TrueType fonts for the PDF export. subset_font checks the text, loads the font
 * bytes into HarfBuzz, keeps the glyphs of the text's code points, drops layout tables and
 * hinting, and copies the result out. note_font_subset reads the chosen DejaVu file, subsets it,
 * and hands the result back in a new sealed memfd.
 */
#include "core/font_subset.h"

#include <glib.h>
#include <hb-subset.h>

#include <memory>

#include "core/file_io.h"
#include "core/os_error.h"

namespace plumo {
namespace {

// Tables a PDF viewer never reads from an embedded TrueType font.
constexpr hb_tag_t kDropped[] = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
    HB_TAG('k', 'e', 'r', 'n'), HB_TAG('F', 'F', 'T', 'M'), HB_TAG('M', 'A', 'T', 'H'),
};
// The largest font file read: DejaVu Sans is under 1 MiB.
constexpr std::uint64_t kMaxFontBytes = 32 << 20;

// Lets unique_ptr free each HarfBuzz handle with its own destroy function, so every early return
// below releases what was made.
template <typename T, void (*Free)(T*)>
struct HbFree {
  void operator()(T* p) const { Free(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbFree<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbFree<hb_face_t, hb_face_destroy>>;
using Input =
    std::unique_ptr<hb_subset_input_t, HbFree<hb_subset_input_t, hb_subset_input_destroy>>;

}  // namespace

Result<Bytes> subset_font(const Bytes& font, const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return fail("the characters to subset are not valid UTF-8");
  // Counts characters, not bytes: "é" is two bytes but counts as one against the limit.
  if (g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) >
      static_cast<glong>(kMaxSubsetChars))
    return fail("too many characters to subset (the limit is " + std::to_string(kMaxSubsetChars) +
                ")");
  // The blob refers to `font`'s bytes without copying, so `font` must outlive `blob`, `face` and
  // `subset`.
  Blob blob(hb_blob_create(reinterpret_cast<const char*>(font.data()),
                           static_cast<unsigned>(font.size()), HB_MEMORY_MODE_READONLY, nullptr,
                           nullptr));
  Face face(hb_face_create(blob.get(), 0));
  // A font HarfBuzz cannot parse still gives a face, but one with no glyphs, so this count is the
  // parse check.
  if (hb_face_get_glyph_count(face.get()) == 0) return fail("the font file cannot be read");
  Input input(hb_subset_input_create_or_fail());
  if (!input) return fail("not enough memory to subset the font");
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  // A code point given more than once is added to the set only once.
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
    hb_set_add(unicodes, g_utf8_get_char(p));
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag : kDropped) hb_set_add(dropped, tag);
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
  Face subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) return fail("the font could not be subset");
  Blob out(hb_face_reference_blob(subset.get()));
  unsigned size = 0;
  const char* data = hb_blob_get_data(out.get(), &size);
  if (!data || size == 0) return fail("the font could not be subset");
  // The bytes are copied here because `out` and `subset` free their data when the function
  // returns.
  return Bytes(data, data + size);
}

std::string note_font_path(const std::string& dir, bool bold) {
  return dir + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
}

Result<SealedBytes> note_font_subset(const std::string& dir, bool bold, const std::string& text) {
  const std::string path = note_font_path(dir, bold);
  auto file = read_regular_file(path, kMaxFontBytes);
  if (!file) return Error{file.error()};
  // The sealed file is read back into plain bytes because subset_font takes bytes, not a
  // descriptor.
  auto font = read_sealed(file.value().fd.get(), kMaxFontBytes);
  if (!font) return Error{font.error()};
  auto subset = subset_font(font.value(), text);
  if (!subset) return Error{subset.error()};
  const Bytes& bytes = subset.value();
  auto fd = new_sealable_memfd(bytes.size());
  if (!fd) return Error{fd.error()};
  if (int err = write_all(fd.value().get(), bytes)) return os_error(err);
  auto sealed = seal_all(fd.value().get());
  if (!sealed) return Error{sealed.error()};
  return SealedBytes{std::move(fd).value(), bytes.size()};
}

}  // namespace plumo

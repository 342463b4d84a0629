#include "core/spell_languages.h"

namespace plumo {
namespace {

struct Dictionary {
  const char* code;
  const char* locale;
};

// The dictionary each language's speakers most often install (Debian's hunspell-* packages).
const Dictionary kDictionaries[] = {
    {"en", "en_US"}, {"fr", "fr_FR"}, {"es", "es_ES"},
    {"de", "de_DE"}, {"pt", "pt_PT"}, {"it", "it_IT"},
};

}  // namespace

Result<std::string> spell_locale(const std::string& code) {
  for (const Dictionary& d : kDictionaries) {
    if (code == d.code) return std::string(d.locale);
  }
  return fail("unknown language `" + code + "`");
}

}  // namespace plumo

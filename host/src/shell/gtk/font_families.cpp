#include "shell/gtk/font_families.h"

#include <fontconfig/fontconfig.h>

#include <optional>
#include <set>

namespace plumo {
namespace {

// Every family of the installed fonts, once each.
std::set<std::string> installed_families() {
  std::set<std::string> out;
  FcPattern* all = FcPatternCreate();
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, all, fields);
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    // A font's first family is its own name; the others are translations.
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
      out.insert(reinterpret_cast<const char*>(family));
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(all);
  return out;
}

// The installed family `name` stands for: itself, or a substitute fontconfig's
// rules bind as strongly as the name (metric-compatible aliases such as
// Liberation Sans for Arial); never a generic fallback, which binds weakly.
std::optional<std::string> resolve(const std::string& name,
                                   const std::set<std::string>& installed) {
  if (installed.count(name)) return name;
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  std::optional<std::string> found;
  FcValue v;
  FcValueBinding b;
  for (int i = 0; !found && FcPatternGetWithBinding(p, FC_FAMILY, i, &v, &b) == FcResultMatch;
       ++i) {
    if (b == FcValueBindingWeak || v.type != FcTypeString) continue;
    std::string family = reinterpret_cast<const char*>(v.u.s);
    if (installed.count(family)) found = family;
  }
  FcPatternDestroy(p);
  return found;
}

}  // namespace

FontFamilies list_font_families(const std::vector<std::string>& names) {
  FontFamilies out;
  std::set<std::string> installed = installed_families();
  out.families.assign(installed.begin(), installed.end());
  for (const std::string& n : names) out.resolved.emplace_back(n, resolve(n, installed));
  return out;
}

}  // namespace plumo

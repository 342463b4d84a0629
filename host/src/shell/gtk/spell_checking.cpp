// Spelling is checked per web context in WebKitGTK, in the languages set on
// it; the page's lang attribute is not looked at, so the page asks for them.
#include "shell/gtk/gtk_shell.h"

namespace plumo {

void enable_spell_checking(WebKitWebContext* context) {
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

std::vector<std::string> GtkShell::spell_languages(
    const std::optional<std::vector<std::string>>& set) {
  if (!m_view) return {};
  WebKitWebContext* context = webkit_web_view_get_context(m_view);
  if (set) {
    std::vector<const gchar*> names;
    for (const std::string& l : *set) names.push_back(l.c_str());
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, names.data());
  }
  // Only the languages with an installed dictionary are kept by the engine.
  std::vector<std::string> now;
  const gchar* const* langs = webkit_web_context_get_spell_checking_languages(context);
  for (; langs && *langs; ++langs) now.emplace_back(*langs);
  return now;
}

}  // namespace plumo

/*
 * Builds the page's content security policy and answers the shell's allow-list questions: which
 * services the page may call, which URLs go to the system opener, and which URIs belong to the
 * app.
 */
#include "core/policy.h"

#include <algorithm>
#include <cctype>

namespace plumo {

std::string content_security_policy(const std::string& update_origin,
                                    const std::vector<std::string>& script_hashes) {
  // 'wasm-unsafe-eval' lets the page compile WebAssembly without allowing eval; each injected
  // script's hash is appended after it.
  std::string script_src = "'self' 'wasm-unsafe-eval'";
  for (const std::string& h : script_hashes) script_src += " " + h;
  std::string connect_src = "'self'";
  // With an empty update origin, the page may connect only to its own origin.
  if (!update_origin.empty()) connect_src += " " + update_origin;
  const std::pair<const char*, std::string> directives[] = {
      {"default-src", "'self'"},
      {"img-src", "'self' data: blob:"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"font-src", "'self'"},
      {"worker-src", "'self' blob:"},
      {"script-src", script_src},
      {"connect-src", connect_src},
      {"object-src", "'none'"},
      {"base-uri", "'none'"},
      {"form-action", "'none'"},
      {"frame-src", "'none'"},
  };
  std::string csp;
  // Directives are joined as "name sources" with "; " between them, e.g. "default-src 'self';
  // img-src 'self' data: blob:", with no trailing separator.
  for (const auto& [name, sources] : directives) {
    if (!csp.empty()) csp += "; ";
    csp += std::string(name) + " " + sources;
  }
  return csp;
}

bool capability_granted(const std::string& service) {
  static const std::vector<std::string> kGranted = {
      "dialog.open",
      "dialog.save",
      "notification.isPermissionGranted",
      "notification.requestPermission",
      "notification.sendNotification",
      "opener.openUrl",
      "opener.revealItemInDir",
      "autostart.enable",
      "autostart.disable",
      "autostart.isEnabled",
      "window.setFullscreen",
      "window.isFullscreen",
  };
  // The match is exact and case-sensitive: "Dialog.open" or "dialog.open " is refused.
  return std::find(kGranted.begin(), kGranted.end(), service) != kGranted.end();
}

bool opener_allows(const std::string& url) {
  std::size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme == "http" || scheme == "https") return url.compare(colon, 3, "://") == 0;
  return scheme == "mailto" || scheme == "tel";
}

bool is_app_uri(const std::string& uri) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri == kAppOrigin || uri.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace plumo

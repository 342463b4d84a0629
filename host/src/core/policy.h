#pragma once
#include <string>
#include <vector>

namespace plumo {

// The page's origin; its localStorage belongs to it, so it never changes.
inline constexpr const char* kAppOrigin = "plumo://app";
inline constexpr const char* kAppScheme = "plumo";
inline constexpr const char* kStartUri = "plumo://app/index.html";

// The content security policy sent with every HTML answer. `script_hashes`
// are CSP hash sources of scripts the shell injects that the policy must allow.
std::string content_security_policy(const std::string& update_origin,
                                    const std::vector<std::string>& script_hashes = {});

// Whether the page may call this shell service ("dialog.open", "window.setFullscreen"…).
bool capability_granted(const std::string& service);

// Whether a URL may be handed to the system's opener: http, https, mailto, tel.
bool opener_allows(const std::string& url);

// Whether a URI lies inside the app's own origin.
bool is_app_uri(const std::string& uri);

}  // namespace plumo

/*
 * Pins down the policy helpers: the exact content security policy string and where extra script
 * hashes go in it, which URLs the opener passes on, which URIs count as the app's own origin, and
 * which named services are granted. Each test walks a table or list of inputs against the expected
 * outcome, so covering a new case means adding one row.
 */
#include "core/policy.h"

#include <gtest/gtest.h>

namespace {

TEST(Policy, ContentSecurityPolicyIsExact) {
  EXPECT_EQ(plumo::content_security_policy("https://api.github.com"),
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self'; "
            "worker-src 'self' blob:; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self' "
            "https://api.github.com; "
            "object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'");
}

// Hashes follow 'wasm-unsafe-eval' in the order given, with connect-src right after, so the whole
// run is found as one substring.
TEST(Policy, ScriptHashesJoinTheScriptSources) {
  std::string csp =
      plumo::content_security_policy("https://u.example", {"'sha256-AAA='", "'sha256-BBB='"});
  EXPECT_NE(
      csp.find("; script-src 'self' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; connect-src"),
      std::string::npos);
}

// Scheme matching ignores case, while file, javascript, the app's own scheme, other schemes, a
// scheme with no slashes after it, a bare path and the empty string are all refused.
TEST(Policy, OpenerTakesWebMailAndPhoneLinksOnly) {
  const struct {
    const char* url;
    bool allowed;
  } rows[] = {
      {"https://github.com/x", true}, {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},  {"mailto:a@b.c?subject=x", true},
      {"tel:+33123", true},           {"file:///etc/passwd", false},
      {"javascript:alert(1)", false}, {"plumo://app/index.html", false},
      {"smb://host/share", false},    {"https:relative", false},
      {"/etc/passwd", false},         {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(plumo::opener_allows(row.url), row.allowed);
  }
}

TEST(Policy, AppUrisAreThoseOfTheAppOriginOnly) {
  EXPECT_TRUE(plumo::is_app_uri("plumo://app/index.html"));
  EXPECT_TRUE(plumo::is_app_uri("plumo://app"));
  // The host must be exactly app: a longer host, or app used as userinfo in front of another host,
  // is rejected.
  EXPECT_FALSE(plumo::is_app_uri("plumo://application/index.html"));
  EXPECT_FALSE(plumo::is_app_uri("plumo://app@evil.example/"));
  EXPECT_FALSE(plumo::is_app_uri("https://app/index.html"));
  EXPECT_FALSE(plumo::is_app_uri("about:blank"));
}

TEST(Policy, OnlyTheGrantedServicesAreCallable) {
  for (const char* s : {"dialog.open", "dialog.save", "notification.sendNotification",
                        "opener.openUrl", "autostart.enable", "window.setFullscreen"}) {
    EXPECT_TRUE(plumo::capability_granted(s)) << s;
  }
  // Unlisted services are refused, and so is the empty name.
  for (const char* s : {"window.setTitle", "shell.execute", "fs.readFile", "webview.openDevtools",
                        "event.listen", ""}) {
    EXPECT_FALSE(plumo::capability_granted(s)) << s;
  }
}

}  // namespace

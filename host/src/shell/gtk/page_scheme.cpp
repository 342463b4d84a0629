// The plumo scheme: the page's files from the compiled-in table at plumo://app/.
#include <libsoup/soup.h>

#include <exception>

#include "core/assets.h"
#include "core/policy.h"
#include "shell/gtk/gtk_shell.h"

namespace plumo {
namespace {

// Serves the bytes without copying them: a heap-held shared_ptr keeps the buffer alive until the
// GBytes free function deletes it, so the caller's own pointer may go right after this returns.
GInputStream* stream_over(std::shared_ptr<const Bytes> bytes) {
  auto* keep = new std::shared_ptr<const Bytes>(std::move(bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      (*keep)->data(), (*keep)->size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const Bytes>*>(p); }, keep);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  // The memory stream holds its own reference to the GBytes, so dropping ours here leaves the
  // buffer alive for as long as the stream is read.
  g_bytes_unref(gbytes);
  return stream;
}

void answer(WebKitURISchemeRequest* request, int status, const char* content_type,
            std::shared_ptr<const Bytes> body, const std::string& csp = {}) {
  // Taken before the move below, which leaves body empty.
  gint64 size = static_cast<gint64>(body->size());
  GInputStream* stream = stream_over(std::move(body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Set again as a header: custom headers replace the ones WebKit would derive.
  soup_message_headers_append(headers, "Content-Type", content_type);
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void answer_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  answer(request, status, "text/plain; charset=utf-8",
         std::make_shared<const Bytes>(text.begin(), text.end()));
}

// Only host "app" is served; any other host, or a URI that does not parse, gets a 404. An asset
// lookup failure is answered with 500 and its error text, and only assets that carry a policy get
// the CSP built from the update origin.
void serve(WebKitURISchemeRequest* request, GtkShell& shell) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  // The path is kept escaped here so that it is decoded exactly once below, e.g. "/a%20b.js" is
  // looked up as "/a b.js".
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (!parsed || g_strcmp0(g_uri_get_host(parsed), "app") != 0) {
    if (parsed) g_uri_unref(parsed);
    return answer_text(request, 404, "not found");
  }
  gchar* decoded = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
  // A path that cannot be unescaped (an escaped NUL, for one) yields null, becomes empty and is
  // then served as "/".
  std::string path = decoded ? decoded : "";
  g_free(decoded);
  g_uri_unref(parsed);
  if (path.empty()) path = "/";

  auto asset = compiled_assets().serve(path);
  if (!asset) return answer_text(request, 500, asset.error());
  Asset& a = asset.value();
  std::string csp =
      a.carries_policy() ? content_security_policy(shell.info().update_origin) : std::string();
  answer(request, 200, a.content_type.c_str(), std::make_shared<const Bytes>(std::move(a.body)),
         csp);
}

}  // namespace

void install_page_scheme(GtkShell& shell, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, kAppScheme,
      +[](WebKitURISchemeRequest* request, gpointer p) {
        // An exception still finishes the request, as a failed load carrying its message, instead
        // of leaving it unanswered.
        try {
          serve(request, *static_cast<GtkShell*>(p));
        } catch (const std::exception& e) {
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
        }
      },
      &shell, nullptr);
  // Registration comes first so the security manager's marks apply to the scheme the handler
  // serves.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure and CORS-enabled, so fetch, module workers and storage behave as on https.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace plumo

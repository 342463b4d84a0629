// The plumo scheme: the page's files from the compiled-in table at
// plumo://app/, and the bridge's byte channel under plumo://app/__bridge/.
#include <libsoup/soup.h>

#include <cstring>
#include <exception>

#include "core/assets.h"
#include "core/file_io.h"
#include "core/policy.h"
#include "shell/gtk/gtk_shell.h"

namespace plumo {
namespace {

constexpr const char* kBridgePrefix = "/__bridge/";
constexpr const char* kSecretHeader = "X-Plumo-Bridge";

GInputStream* stream_over(std::shared_ptr<const Bytes> bytes) {
  auto* keep = new std::shared_ptr<const Bytes>(std::move(bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      (*keep)->data(), (*keep)->size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const Bytes>*>(p); }, keep);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  g_bytes_unref(gbytes);
  return stream;
}

void answer(WebKitURISchemeRequest* request, int status, const char* content_type,
            std::shared_ptr<const Bytes> body, const std::string& csp = {}) {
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

bool carries_secret(WebKitURISchemeRequest* request, const std::string& secret) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* given = headers ? soup_message_headers_get_one(headers, kSecretHeader) : nullptr;
  if (!given || std::strlen(given) != secret.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

// Reads of a few MiB at a time: the body is already in memory, and each read
// is a trip through the main loop.
constexpr gsize kUploadChunk = gsize(4) << 20;

struct Upload {
  GtkShell* shell;
  WebKitURISchemeRequest* request;
  GInputStream* body;
  Bytes data;
  gsize got = 0;
};

void finish_upload(Upload* up, int status, const std::string& text) {
  answer_text(up->request, status, text);
  g_input_stream_close(up->body, nullptr, nullptr);
  g_object_unref(up->body);
  g_object_unref(up->request);
  delete up;
}

void read_upload(Upload* up) {
  if (up->data.size() - up->got < kUploadChunk) up->data.resize(up->got + kUploadChunk);
  g_input_stream_read_async(
      up->body, up->data.data() + up->got, up->data.size() - up->got, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* stream, GAsyncResult* result, gpointer p) {
        auto* up = static_cast<Upload*>(p);
        GError* error = nullptr;
        const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &error);
        try {
          if (n < 0) {
            const std::string why = error ? error->message : "upload failed";
            if (error) g_error_free(error);
            return finish_upload(up, 500, why);
          }
          up->got += static_cast<gsize>(n);
          if (up->got > kMaxReadBytes) return finish_upload(up, 413, "upload too large");
          if (n > 0) return read_upload(up);
          up->data.resize(up->got);
          auto bytes = std::make_shared<const Bytes>(std::move(up->data));
          finish_upload(up, 200, up->shell->uploads().put(std::move(bytes)));
        } catch (const std::exception& e) {
          finish_upload(up, 500, e.what());
        }
      },
      up);
}

void receive_upload(GtkShell& shell, WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return answer_text(request, 400, "no body");
  auto* up = new Upload{&shell, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body, {}};
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const goffset length = headers ? soup_message_headers_get_content_length(headers) : 0;
  if (length > 0 && static_cast<guint64>(length) <= kMaxReadBytes)
    up->data.reserve(static_cast<gsize>(length) + kUploadChunk);
  read_upload(up);
}

// Only the app's own view, carrying the secret its injected script was given, reaches the byte
// channel.
void serve_bridge(GtkShell& shell, WebKitURISchemeRequest* request, const std::string& rest) {
  if (webkit_uri_scheme_request_get_web_view(request) != shell.view() ||
      !carries_secret(request, shell.bridge_secret())) {
    return answer_text(request, 403, "forbidden");
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (rest == "upload" && method && std::strcmp(method, "POST") == 0)
    return receive_upload(shell, request);
  if (rest.compare(0, 6, "bytes/") == 0) {
    auto bytes = shell.downloads().take(rest.substr(6));
    if (!bytes) return answer_text(request, 404, "unknown or expired bytes");
    return answer(request, 200, "application/octet-stream", std::move(bytes));
  }
  answer_text(request, 404, "not found");
}

void serve(WebKitURISchemeRequest* request, GtkShell& shell) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (!parsed || g_strcmp0(g_uri_get_host(parsed), "app") != 0) {
    if (parsed) g_uri_unref(parsed);
    return answer_text(request, 404, "not found");
  }
  gchar* decoded = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
  std::string path = decoded ? decoded : "";
  g_free(decoded);
  g_uri_unref(parsed);
  if (path.empty()) path = "/";

  if (path.compare(0, std::strlen(kBridgePrefix), kBridgePrefix) == 0) {
    return serve_bridge(shell, request, path.substr(std::strlen(kBridgePrefix)));
  }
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
        try {
          serve(request, *static_cast<GtkShell*>(p));
        } catch (const std::exception& e) {
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
        }
      },
      &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure and CORS-enabled, so fetch, module workers and storage behave as on https.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace plumo

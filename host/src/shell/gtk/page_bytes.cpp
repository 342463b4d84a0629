// The program's half of the bridge's byte channel: answers the web process
// extension's fetch and upload messages with sealed memfds.
#include <fcntl.h>
#include <gio/gunixfdlist.h>

#include <cstring>
#include <exception>

#include "core/commands.h"
#include "core/descriptor_budget.h"
#include "core/file_io.h"
#include "core/os_error.h"
#include "core/policy.h"
#include "core/sealed_bytes.h"
#include "shell/gtk/byte_channel.h"
#include "shell/gtk/gtk_shell.h"

namespace plumo {
namespace {

// Answers `message` once and lets it go.
void reply_error(WebKitUserMessage* message, const std::string& text) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kErrorReply, g_variant_new_string(text.c_str())));
  g_object_unref(message);
}

// The engine copies a reply's descriptor once more to send it, and a copy that
// fails reaches the web process as an invalid descriptor, which ends it.
bool has_spare_descriptor(int fd) {
  UniqueFd spare(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  return spare.get() >= 0;
}

void reply_fd(WebKitUserMessage* message, int fd) {
  if (fd < 0) return reply_error(message, "unknown or expired bytes");
  GUnixFDList* fds = g_unix_fd_list_new();
  GError* error = nullptr;
  // Sent as a copy of the descriptor: the store's own closes with it.
  if (g_unix_fd_list_append(fds, fd, &error) < 0) {
    g_object_unref(fds);
    return reply_error(message, from_gerror(error).text);
  }
  if (!has_spare_descriptor(fd)) {
    g_object_unref(fds);
    return reply_error(message, kTooManyOpenText);
  }
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new_with_fd_list(kBytesReply, nullptr, fds));
  g_object_unref(fds);
  g_object_unref(message);
}

void reply_id(WebKitUserMessage* message, const std::string& id) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kIdReply, g_variant_new_string(id.c_str())));
  g_object_unref(message);
}

// The result is already sealed: the web process gets the very memfd, no copy here.
void send_bytes(GtkShell& shell, WebKitUserMessage* message) {
  GVariant* p = webkit_user_message_get_parameters(message);
  if (!p || !g_variant_is_of_type(p, G_VARIANT_TYPE_STRING))
    return reply_error(message, "unknown or expired bytes");
  std::shared_ptr<const SealedBytes> bytes =
      shell.downloads().take(g_variant_get_string(p, nullptr));
  if (!bytes) return reply_error(message, "unknown or expired bytes");
  reply_fd(message, bytes->fd.get());
}

void receive_upload(GtkShell& shell, WebKitUserMessage* message) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return reply_error(message, "no bytes sent");
  // The copy below and the message's own stay open while the bytes are read.
  DescriptorBudget::Lease slot = shell.descriptors()->try_take();
  if (!slot) return reply_error(message, kTooManyOpenText);
  GError* error = nullptr;
  auto fd = std::make_shared<UniqueFd>(g_unix_fd_list_get(fds, 0, &error));
  if (fd->get() < 0) return reply_error(message, from_gerror(error).text);
  auto got = std::make_shared<std::optional<Result<Bytes>>>();
  run_on_thread_then_main(
      [fd, got] {
        try {
          *got = read_sealed(fd->get(), kMaxReadBytes);
        } catch (const std::exception& e) {
          *got = fail(e.what());
        }
        *fd = UniqueFd();
      },
      [&shell, message, got, slot] {
        Result<Bytes>& bytes = **got;
        if (!bytes) return reply_error(message, bytes.error());
        std::string id;
        try {
          id = shell.uploads().put(std::make_shared<const Bytes>(std::move(bytes).value()));
        } catch (const std::exception& e) {
          return reply_error(message, e.what());
        }
        reply_id(message, id);
      });
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, GtkShell* shell) {
  const char* name = webkit_user_message_get_name(message);
  const bool fetch = std::strcmp(name, kFetchMessage) == 0;
  if (!fetch && std::strcmp(name, kUploadMessage) != 0) return FALSE;
  g_object_ref(message);
  const char* uri = webkit_web_view_get_uri(view);
  // Only the app's own page moves bytes; anything else hears a refusal and no more.
  if (view != shell->view() || !uri || !is_app_uri(uri)) {
    reply_error(message, "refused");
    return TRUE;
  }
  try {
    if (fetch)
      send_bytes(*shell, message);
    else
      receive_upload(*shell, message);
  } catch (const std::exception& e) {
    reply_error(message, e.what());
  }
  return TRUE;
}

}  // namespace

Result<std::string> find_byte_channel() {
  // Beside the program in the build tree, under lib/ once installed.
  for (const char* rel : {"web-extensions", PLUMO_WEB_EXTENSIONS_REL}) {
    const std::string dir = folder_beside_program(rel);
    if (dir.empty()) continue;
    gchar* module = g_build_filename(dir.c_str(), kByteChannelModule, nullptr);
    const bool found = g_file_test(module, G_FILE_TEST_IS_REGULAR);
    g_free(module);
    if (found) return dir;
  }
  return fail(std::string("its web process module ") + kByteChannelModule + " is missing");
}

void install_byte_channel(GtkShell& shell, WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &shell);
}

}  // namespace plumo

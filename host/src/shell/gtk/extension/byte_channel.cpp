// The web process half of the bridge's byte channel, loaded by WebKit into the
// program's web processes. The app page's main frame gets one object, which
// bridge.js takes and deletes before any page script runs:
//   upload(size)        a sink: write(staging, n) appends staging's first n bytes
//                       to a memfd; send(done) seals it, hands it to the program
//                       and calls done(null, id) with its id in the uploads store
//   download(id, done)  done(null, {size, read(staging)}) over the sealed memfd
//                       the program answers with; read fills staging, returns n
// Failures call done(text) or throw. The bytes pass through the bridge's own
// staging buffer: a buffer native code has touched can never be transferred or
// detached, so the page's buffers must never be the ones touched here.
#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "core/descriptor_budget.h"
#include "core/file_io.h"
#include "core/os_error.h"
#include "core/policy.h"
#include "core/sealed_bytes.h"
#include "shell/gtk/byte_channel.h"

namespace plumo {
namespace {

WebKitWebExtension* g_extension = nullptr;

// Uploads between upload() and the program's answer, each a memfd here and then
// there: the program must never be sent more descriptors than it can take in.
constexpr std::size_t kUploadsAtOnce = 32;
DescriptorBudget& upload_slots() {
  static DescriptorBudget budget(kUploadsAtOnce);
  return budget;
}

// One transfer's memfd and how far it has been written or read. The page is held
// by id: it may be gone when the program's reply comes.
struct Transfer {
  UniqueFd fd;
  std::size_t size = 0;
  std::size_t at = 0;
  guint64 page_id = 0;
  DescriptorBudget::Lease slot;
};
using TransferRef = std::shared_ptr<Transfer>;

void settle(JSCValue* done, JSCValue* error, JSCValue* value) {
  JSCContext* context = jsc_value_get_context(done);
  JSCValue* r =
      jsc_value_function_call(done, JSC_TYPE_VALUE, error, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (r) g_object_unref(r);
  // The callback is the bridge's own; whatever it throws stays in the page.
  jsc_context_clear_exception(context);
}

void settle_error(JSCValue* done, const std::string& text) {
  JSCContext* context = jsc_value_get_context(done);
  JSCValue* error = jsc_value_new_string(context, text.c_str());
  JSCValue* none = jsc_value_new_null(context);
  settle(done, error, none);
  g_object_unref(none);
  g_object_unref(error);
}

void settle_value(JSCValue* done, JSCValue* value) {
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(done));
  settle(done, none, value);
  g_object_unref(none);
}

// An object page script can never hook: no prototype, so neither a getter on
// Object.prototype (`then`, looked up when a promise is resolved with it) nor a
// setter there ever sees it or its members. The literal's __proto__ is syntax,
// not a lookup, so nothing the page redefined takes part.
JSCValue* new_bare_object(JSCContext* context) {
  return jsc_context_evaluate(context, "({__proto__: null})", -1);
}

// Defines `object`'s own member `name` as a fixed data property (no setter on any
// prototype runs) and lets go of the caller's reference.
void set_member(JSCValue* object, const char* name, JSCValue* value) {
  jsc_value_object_define_property_data(object, name, JSCValuePropertyFlags(0), value);
  g_object_unref(value);
}

// The text a reply carries, or null when it carries none.
const char* text_of(WebKitUserMessage* reply) {
  GVariant* params = webkit_user_message_get_parameters(reply);
  return params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)
             ? g_variant_get_string(params, nullptr)
             : nullptr;
}

void throw_text(const std::string& text) {
  jsc_context_throw(jsc_context_get_current(), text.c_str());
}

// The bridge's staging buffer: its bytes and their count, or null when it is not one.
std::uint8_t* staging_of(JSCValue* staging, std::size_t* size) {
  if (!jsc_value_is_typed_array(staging) ||
      jsc_value_typed_array_get_type(staging) != JSC_TYPED_ARRAY_UINT8)
    return nullptr;
  *size = jsc_value_typed_array_get_size(staging);
  return static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(staging, nullptr));
}

JSCValue* method(JSCContext* context, const char* name, GCallback callback, const TransferRef& t,
                 GType returns, guint params) {
  auto* keep = new TransferRef(t);
  auto free_it = [](gpointer p) { delete static_cast<TransferRef*>(p); };
  return params == 1 ? jsc_value_new_function(context, name, callback, keep, free_it, returns, 1,
                                              JSC_TYPE_VALUE)
                     : jsc_value_new_function(context, name, callback, keep, free_it, returns, 2,
                                              JSC_TYPE_VALUE, JSC_TYPE_VALUE);
}

void write_entry(JSCValue* staging, JSCValue* n, TransferRef* t);
void send_entry(JSCValue* done, TransferRef* t);
double read_entry(JSCValue* staging, TransferRef* t);

// ---- Page to program ----

// A failed upload lets its memfd and its place go now, not when the collector finds the sink.
void abandon(Transfer& t) {
  t.fd = UniqueFd();
  t.slot.reset();
}

void write(JSCValue* staging, JSCValue* count, TransferRef* ref) {
  Transfer& t = **ref;
  std::size_t room = 0;
  const std::uint8_t* data = staging_of(staging, &room);
  const double n = jsc_value_is_number(count) ? jsc_value_to_double(count) : -1;
  if (!data || !(n >= 0) || n > static_cast<double>(room) || t.fd.get() < 0 ||
      n > static_cast<double>(t.size - t.at))
    return throw_text("malformed byte transfer");
  for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
    const ssize_t w = pwrite(t.fd.get(), data + done, static_cast<std::size_t>(n) - done,
                             static_cast<off_t>(t.at + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      const int code = w < 0 ? errno : EIO;
      abandon(t);
      return throw_text(os_error_text(code));
    }
    done += static_cast<std::size_t>(w);
  }
  t.at += static_cast<std::size_t>(n);
}

// The program's answer to a message, or null once `done` was settled with the failure.
WebKitUserMessage* answer_to(GObject* page, GAsyncResult* result, JSCValue* done) {
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  if (reply) return reply;
  const std::string why = error ? error->message : "no answer";
  if (error) g_error_free(error);
  settle_error(done, "byte transfer failed: " + why);
  return nullptr;
}

// An upload sent and not yet answered: its callback, and its place among the uploads at once.
struct Sent {
  JSCValue* done;
  DescriptorBudget::Lease slot;
  ~Sent() { g_object_unref(done); }
};

void on_reply(GObject* page, GAsyncResult* result, gpointer p) {
  std::unique_ptr<Sent> sent(static_cast<Sent*>(p));
  JSCValue* done = sent->done;
  WebKitUserMessage* reply = answer_to(page, result, done);
  if (!reply) return;
  const char* text = text_of(reply);
  const char* name = webkit_user_message_get_name(reply);
  if (std::strcmp(name, kIdReply) == 0 && text) {
    JSCValue* id = jsc_value_new_string(jsc_value_get_context(done), text);
    settle_value(done, id);
    g_object_unref(id);
  } else {
    settle_error(done,
                 std::strcmp(name, kErrorReply) == 0 && text ? text : "malformed byte transfer");
  }
  g_object_unref(reply);
}

void send(JSCValue* done, TransferRef* ref) {
  if (!jsc_value_is_function(done)) return throw_text("malformed byte transfer");
  Transfer& t = **ref;
  if (t.fd.get() < 0 || t.at != t.size) return settle_error(done, "malformed byte transfer");
  auto sealed = seal_all(t.fd.get());
  if (!sealed) return abandon(t), settle_error(done, sealed.error());
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, t.page_id);
  if (!page) return abandon(t), settle_error(done, "byte transfer failed: the page is gone");
  int raw = t.fd.release();
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&raw, 1);  // takes the descriptor
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kUploadMessage, nullptr, fds);
  g_object_unref(fds);
  auto* sent = new Sent{JSC_VALUE(g_object_ref(done)), std::move(t.slot)};
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, sent);
}

JSCValue* upload(JSCValue* size, guint64* page_id) {
  const double n = jsc_value_is_number(size) ? jsc_value_to_double(size) : -1;
  if (!(n >= 0)) return throw_text("malformed byte transfer"), nullptr;
  if (n > static_cast<double>(kMaxReadBytes))
    return throw_text(transfer_too_large_text(kMaxReadBytes)), nullptr;
  DescriptorBudget::Lease slot = upload_slots().try_take();
  if (!slot) return throw_text(kTooManyOpenText), nullptr;
  auto fd = new_sealable_memfd(static_cast<std::size_t>(n));
  if (!fd) return throw_text(fd.error()), nullptr;
  auto t = std::make_shared<Transfer>();
  t->fd = std::move(fd).value();
  t->size = static_cast<std::size_t>(n);
  t->page_id = *page_id;
  t->slot = std::move(slot);
  JSCContext* context = jsc_context_get_current();
  JSCValue* sink = new_bare_object(context);
  set_member(sink, "write", method(context, "write", G_CALLBACK(write_entry), t, G_TYPE_NONE, 2));
  set_member(sink, "send", method(context, "send", G_CALLBACK(send_entry), t, G_TYPE_NONE, 1));
  return sink;
}

// ---- Program to page ----

double read(JSCValue* staging, TransferRef* ref) {
  Transfer& t = **ref;
  std::size_t room = 0;
  std::uint8_t* data = staging_of(staging, &room);
  if (!data || room == 0) return throw_text("malformed byte transfer"), 0;
  const std::size_t n = std::min(room, t.size - t.at);
  if (n > 0 && t.fd.get() < 0) return throw_text("malformed byte transfer"), 0;
  auto got = read_sealed_into(t.fd.get(), data, n, t.at);
  if (!got) return throw_text(got.error()), 0;
  t.at += n;
  // Let the memfd go as soon as it is drained, not when the collector finds the reader.
  if (t.at == t.size) t.fd = UniqueFd();
  return static_cast<double>(n);
}

// The reader over the program's reply: {size, read(staging)}.
Result<JSCValue*> reader_of(JSCContext* context, WebKitUserMessage* reply) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return fail("the host sent no bytes");
  GError* error = nullptr;
  auto t = std::make_shared<Transfer>();
  t->fd = UniqueFd(g_unix_fd_list_get(fds, 0, &error));
  if (t->fd.get() < 0) return from_gerror(error);
  auto size = sealed_size(t->fd.get(), kMaxReadBytes);
  if (!size) return Error{size.error()};
  t->size = size.value();
  JSCValue* reader = new_bare_object(context);
  set_member(reader, "size", jsc_value_new_number(context, static_cast<double>(t->size)));
  set_member(reader, "read", method(context, "read", G_CALLBACK(read_entry), t, G_TYPE_DOUBLE, 1));
  return reader;
}

void on_bytes(GObject* page, GAsyncResult* result, gpointer p) {
  auto* done = static_cast<JSCValue*>(p);
  WebKitUserMessage* reply = answer_to(page, result, done);
  if (!reply) return g_object_unref(done);
  const char* name = webkit_user_message_get_name(reply);
  if (std::strcmp(name, kBytesReply) == 0) {
    auto reader = reader_of(jsc_value_get_context(done), reply);
    if (reader) {
      settle_value(done, reader.value());
      g_object_unref(reader.value());
    } else {
      settle_error(done, reader.error());
    }
  } else {
    const char* text = text_of(reply);
    settle_error(done,
                 std::strcmp(name, kErrorReply) == 0 && text ? text : "malformed byte transfer");
  }
  g_object_unref(reply);
  g_object_unref(done);
}

void download(JSCValue* id, JSCValue* done, guint64* page_id) {
  if (!jsc_value_is_function(done)) return throw_text("malformed byte transfer");
  if (!jsc_value_is_string(id)) return settle_error(done, "unknown or expired bytes");
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, *page_id);
  if (!page) return settle_error(done, "byte transfer failed: the page is gone");
  gchar* text = jsc_value_to_string(id);
  WebKitUserMessage* message = webkit_user_message_new(kFetchMessage, g_variant_new_string(text));
  g_free(text);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_bytes, g_object_ref(done));
}

// Every entry catches here: nothing may unwind into the engine.
template <typename R, typename... A>
R guarded(R (*f)(A...), A... a) {
  try {
    return f(a...);
  } catch (const std::exception& e) {
    throw_text(e.what());
    return R();
  }
}

JSCValue* upload_entry(JSCValue* size, guint64* page_id) { return guarded(upload, size, page_id); }
void download_entry(JSCValue* id, JSCValue* done, guint64* page_id) {
  guarded(download, id, done, page_id);
}
void write_entry(JSCValue* staging, JSCValue* n, TransferRef* t) { guarded(write, staging, n, t); }
void send_entry(JSCValue* done, TransferRef* t) { guarded(send, done, t); }
double read_entry(JSCValue* staging, TransferRef* t) { return guarded(read, staging, t); }

// Only the app page's main frame gets the channel; frames inside it and any other
// page never see it.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || !uri || !is_app_uri(uri)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto page_data = [](guint64 id) { return new guint64(id); };
  auto free_id = [](gpointer p) { delete static_cast<guint64*>(p); };
  const guint64 id = webkit_web_page_get_id(page);
  JSCValue* channel = new_bare_object(context);
  set_member(channel, "upload",
             jsc_value_new_function(context, "upload", G_CALLBACK(upload_entry), page_data(id),
                                    free_id, JSC_TYPE_VALUE, 1, JSC_TYPE_VALUE));
  set_member(channel, "download",
             jsc_value_new_function(context, "download", G_CALLBACK(download_entry), page_data(id),
                                    free_id, G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  JSCValue* global = jsc_context_get_global_object(context);
  // Configurable, so the bridge can delete it; not enumerable.
  jsc_value_object_define_property_data(global, kByteChannelGlobal, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        channel);
  g_object_unref(global);
  g_object_unref(channel);
  g_object_unref(context);
}

}  // namespace
}  // namespace plumo

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  plumo::g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(plumo::on_window_object_cleared), nullptr);
}

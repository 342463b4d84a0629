// The host half of the bridge: injects bridge.js and answers its messages.
#include <exception>

#include "core/bridge_message.h"
#include "core/policy.h"
#include "shell/gtk/gtk_shell.h"

// bridge.js, compiled in as text (PLUMO_BRIDGE_JS is its path, set by the build).
extern "C" const char plumo_bridge_js[];
asm(".section .rodata\n.global plumo_bridge_js\nplumo_bridge_js:\n.incbin \"" PLUMO_BRIDGE_JS
    "\"\n.byte 0\n.previous\n");

namespace plumo {
namespace {

using nlohmann::json;

constexpr const char* kHandler = "plumo";

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void send(PendingReply* p, const json& envelope) {
  // A path that is not UTF-8 (a picked file, a folder name) would make dump() throw after the
  // answer was spent, leaving the page waiting forever: replace the bad bytes instead.
  std::string text = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_string(p->context, text.c_str());
  webkit_script_message_reply_return_value(p->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  delete p;
}

// Makes a Reply that answers the page once: {"ok": json}, {"bytes": id} or {"err": text}.
Reply make_reply(GtkShell& shell, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto* p =
      new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
  return [&shell, p](Result<CommandOutput> r) {
    if (!r) return send(p, json{{"err", r.error()}});
    CommandOutput& out = r.value();
    if (out.bytes) return send(p, json{{"bytes", shell.downloads().put(std::move(out.bytes))}});
    send(p, json{{"ok", std::move(out.json)}});
  };
}

bool from_app_page(GtkShell& shell) {
  const char* uri = shell.view() ? webkit_web_view_get_uri(shell.view()) : nullptr;
  return uri && is_app_uri(uri);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    GtkShell* self) {
  GtkShell& shell = *self;
  BridgeMessage message;
  try {
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    if (text && from_app_page(shell)) message = decode_bridge_message(text, shell.bridge_secret());
    g_free(text);
  } catch (const std::exception&) {
    message = BridgeMessage{};
  }
  // A call from anywhere but the app's own page is refused without a word about why.
  if (message.verdict == BridgeVerdict::Refused) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }

  Reply answer = make_reply(shell, reply, jsc_value_get_context(value));
  try {
    if (message.verdict == BridgeVerdict::Invalid) {
      answer(fail(message.error));
    } else if (message.kind == "invoke" && shell.hooks().command) {
      shell.hooks().command(message.name, message.args, answer);
    } else if (message.kind == "service") {
      if (capability_granted(message.name))
        call_service(shell, message.name, message.args, answer);
      else
        answer(fail("not allowed: " + message.name));
    } else {
      answer(fail("malformed bridge call"));
    }
  } catch (const std::exception& e) {
    answer(fail(e.what()));
  }
  return TRUE;
}

}  // namespace

void install_page_bridge(GtkShell& shell, WebKitUserContentManager* content) {
  json config = {{"secret", shell.bridge_secret()},
                 {"captureShield", shell.can_shield_from_capture()},
                 {"update",
                  {{"origin", shell.info().update_origin},
                   {"owner", shell.info().update_owner},
                   {"repo", shell.info().update_repo},
                   {"platform", "linux"}}}};
  std::string source = std::string(plumo_bridge_js) + "(" + config.dump() + ")\n";
  // Top frame only; user scripts are outside the page's CSP, so the policy needs no hash for it.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::plumo", G_CALLBACK(on_message),
                   &shell);
}

}  // namespace plumo

// Brings the page back when its web process ends (a crash, the kernel's
// out-of-memory killer): a new load is a new start, so the page shows the lock
// screen or the notes as last stored. A page that keeps dying is not reloaded
// forever: after a few in a row the user is asked.
#include "core/policy.h"
#include "shell/gtk/gtk_shell.h"

namespace plumo {
namespace {

constexpr int kReloadsInARow = 3;
// A page that ran this long since the last loss starts the count again.
constexpr gint64 kSteadyAfter = 60 * G_USEC_PER_SEC;

struct Recovery {
  GtkShell* shell;
  int in_a_row = 0;
  gint64 last = 0;
  GtkWidget* asking = nullptr;
};

void reload(WebKitWebView* view) { webkit_web_view_load_uri(view, kStartUri); }

void ask_to_reload(Recovery* r, WebKitWebView* view) {
  if (r->asking) return;
  GtkWidget* dialog = gtk_message_dialog_new(r->shell->window(), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             "Plumo's page stopped several times in a row.");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      "Everything written before the last save is kept. Reload to try again.");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Reload", GTK_RESPONSE_ACCEPT);
  r->asking = dialog;
  g_object_set_data(G_OBJECT(dialog), "view", view);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, Recovery* r) {
                     auto* v = WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(d), "view"));
                     r->asking = nullptr;
                     gtk_widget_destroy(GTK_WIDGET(d));
                     if (response != GTK_RESPONSE_ACCEPT) return;
                     r->in_a_row = 0;
                     reload(v);
                   }),
                   r);
  gtk_widget_show(dialog);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, Recovery* r) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
  const gint64 now = g_get_monotonic_time();
  if (now - r->last > kSteadyAfter) r->in_a_row = 0;
  r->last = now;
  if (++r->in_a_row <= kReloadsInARow) return reload(view);
  ask_to_reload(r, view);
}

}  // namespace

void install_page_recovery(GtkShell& shell, WebKitWebView* view) {
  auto* r = new Recovery{&shell};
  g_signal_connect_data(
      view, "web-process-terminated", G_CALLBACK(on_terminated), r,
      [](gpointer p, GClosure*) { delete static_cast<Recovery*>(p); }, GConnectFlags(0));
}

}  // namespace plumo

#include "shell/gtk/placeholder.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace plumo {
namespace {

// Longest the outline stays should the page never report a frame (a page that
// failed to load shows its error instead).
constexpr guint kPlaceholderTimeoutMs = 5000;

// Resolves after the page's second animation frame, the first one being on
// screen by then. Runs in a world of its own, out of the page's reach.
constexpr const char* kFirstFrame =
    "await new Promise(done => {"
    " const frames = () => requestAnimationFrame(() => requestAnimationFrame(done));"
    " if (document.readyState === 'loading') addEventListener('DOMContentLoaded', frames);"
    " else frames() });"
    "return true";
constexpr const char* kWorld = "plumo-placeholder";

void rgb(cairo_t* cr, guint32 c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0);
}

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The logo at 28 px, from the same shapes as the icon (512 units).
void draw_logo(cairo_t* cr, double x, double y) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, 28.0 / 512, 28.0 / 512);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 512, 512);
  cairo_pattern_add_color_stop_rgb(g, 0, 0x4f / 255.0, 0x46 / 255.0, 0xe5 / 255.0);
  cairo_pattern_add_color_stop_rgb(g, 1, 0x7c / 255.0, 0x3a / 255.0, 0xed / 255.0);
  rounded(cr, 0, 0, 512, 512, 112);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  rgb(cr, 0xffffff);
  rounded(cr, 128, 96, 236, 340, 20);
  cairo_fill(cr);
  rgb(cr, 0x4f46e5);
  for (auto [top, width] : {std::pair{210, 168}, {266, 168}, {322, 104}}) {
    rounded(cr, 172, top, width, 20, 10);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// The light shell's colours: background, the sidebar's edge, text stand-ins.
// Notes is the tab a start shows.
gboolean draw_outline(GtkWidget* area, cairo_t* cr, gpointer) {
  const int height = gtk_widget_get_allocated_height(area);
  rgb(cr, 0xfafaf9);
  cairo_paint(cr);
  rgb(cr, 0xe7e5e4);
  cairo_rectangle(cr, 209, 0, 1, height);
  cairo_fill(cr);
  draw_logo(cr, 14, 14);
  // The four tabs, then the categories below the rule.
  int y = 66;
  for (int width : {64, 120, 72, 96}) {
    rounded(cr, 24, y, width, 12, 6);
    cairo_fill(cr);
    y += 32;
  }
  // The notes list: its edge, the search field and the new-note button.
  cairo_rectangle(cr, 479, 0, 1, height);
  cairo_fill(cr);
  rounded(cr, 222.5, 12.5, 244, 29, 6);
  rgb(cr, 0xffffff);
  cairo_fill_preserve(cr);
  rgb(cr, 0xe7e5e4);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  rgb(cr, 0x4f46e5);
  rounded(cr, 222, 50, 245, 28, 6);
  cairo_fill(cr);
  rgb(cr, 0xe7e5e4);
  cairo_rectangle(cr, 14, 190, 181, 1);
  cairo_fill(cr);
  y = 207;
  for (int width : {78, 58, 74, 96, 110}) {
    rounded(cr, 24, y, width, 12, 6);
    cairo_fill(cr);
    y += 30;
  }
  return TRUE;
}

struct Placeholder {
  GtkWidget* outline;
  GtkWidget* view;
  guint timeout = 0;
  gulong drawn = 0;
  guint idle = 0;
  // Ends the first-frame wait should the view go first.
  GCancellable* cancel = g_cancellable_new();
};

void take_away(Placeholder* p) {
  if (!p->outline) return;
  gtk_widget_destroy(p->outline);
  g_object_unref(p->outline);
  p->outline = nullptr;
  if (p->timeout) g_source_remove(p->timeout);
  p->timeout = 0;
  if (p->drawn) g_signal_handler_disconnect(p->view, p->drawn);
  p->drawn = 0;
  if (p->idle) g_source_remove(p->idle);
  p->idle = 0;
}

// A one-shot source's callback that takes the outline away; `Id` is where the
// source's own id is kept, forgotten first since the source ends by itself.
template <guint Placeholder::*Id>
gboolean take_away_from_source(gpointer data) {
  auto* p = static_cast<Placeholder*>(data);
  p->*Id = 0;
  take_away(p);
  return G_SOURCE_REMOVE;
}

gboolean on_view_drawn(GtkWidget*, cairo_t*, Placeholder* p) {
  if (!p->idle) p->idle = g_idle_add(take_away_from_source<&Placeholder::idle>, p);
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Placeholder* p) {
  if (event != WEBKIT_LOAD_COMMITTED || !p->outline) return;
  webkit_web_view_call_async_javascript_function(
      view, kFirstFrame, -1, nullptr, kWorld, nullptr, p->cancel,
      +[](GObject* v, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* done = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v),
                                                                               result, &error);
        if (done) g_object_unref(done);
        const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (gone) return;
        auto* p = static_cast<Placeholder*>(data);
        if (!p->outline) return;
        // The frame reaches this process a little after the page drew it: the
        // outline goes once the view has drawn what arrived.
        p->drawn = g_signal_connect_after(v, "draw", G_CALLBACK(on_view_drawn), p);
      },
      p);
}

}  // namespace

GtkWidget* wrap_with_placeholder(WebKitWebView* view) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  auto* p = new Placeholder{gtk_drawing_area_new(), GTK_WIDGET(view)};
  g_object_ref(p->outline);
  g_signal_connect(p->outline, "draw", G_CALLBACK(draw_outline), nullptr);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), p->outline);
  // Clicks and keys go to the page even while the outline shows.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), p->outline, TRUE);
  gtk_widget_show_all(overlay);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), p);
  p->timeout =
      g_timeout_add(kPlaceholderTimeoutMs, take_away_from_source<&Placeholder::timeout>, p);
  // The record lives as long as the view; its handlers on the view go with it.
  g_object_set_data_full(
      G_OBJECT(view), "plumo-placeholder", p, +[](gpointer data) {
        auto* p = static_cast<Placeholder*>(data);
        p->drawn = 0;
        g_cancellable_cancel(p->cancel);
        take_away(p);
        g_object_unref(p->cancel);
        delete p;
      });
  return overlay;
}

}  // namespace plumo

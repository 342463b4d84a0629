// The architecture's floor: a GTK window holding a WebKitGTK view with a
// trivial page, built like Plumo. Prints "paint <ms since the epoch>" once the
// page has had its first contentful paint, then runs until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kPage =
    "<!doctype html><meta charset=utf-8><title>Floor</title><p>A trivial page.</p>";
constexpr const char* kFirstPaint =
    "return await new Promise(done => { const look = () => {"
    " const p = performance.getEntriesByType('paint').find(e => e.name === "
    "'first-contentful-paint');"
    " if (p) done(performance.timeOrigin + p.startTime); else setTimeout(look, 20) }; look() })";

void print_paint(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) {
    std::printf("paint %.0f\n", jsc_value_to_double(value));
    std::fflush(stdout);
    g_object_unref(value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        webkit_web_view_call_async_javascript_function(v, kFirstPaint, -1, nullptr, nullptr,
                                                       nullptr, nullptr, print_paint, nullptr);
      }),
      nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "plumo-floor://probe/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

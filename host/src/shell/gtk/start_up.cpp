#include "shell/gtk/start_up.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "shell/gtk/gtk_shell.h"

namespace plumo {

// The window's icon sizes, read on a worker thread from the PNGs next to the
// program (the build tree) or in its share/ folder (an install elsewhere):
// looking the name up in the icon theme held the main thread for about 40 ms
// before the window could map.
void load_window_icons(const std::string& app_id) {
  GTask* task = g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        auto* icons = static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), nullptr));
        if (icons) {
          // Windows that already exist do not pick up a new default by themselves.
          gtk_window_set_default_icon_list(icons);
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w; w = w->next)
            gtk_window_set_icon_list(GTK_WINDOW(w->data), icons);
          g_list_free(windows);
        }
        g_list_free_full(icons, g_object_unref);
      },
      nullptr);
  g_task_set_task_data(task, g_strdup(app_id.c_str()), g_free);
  g_task_run_in_thread(
      task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
        const auto* id = static_cast<const char*>(data);
        GList* icons = nullptr;
        for (const char* rel : {"icons", "../share/icons"}) {
          const std::string folder = folder_beside_program(rel);
          if (folder.empty()) continue;
          for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            gchar* name = g_strdup_printf("%dx%d/apps/%s.png", size, size, id);
            gchar* file = g_build_filename(folder.c_str(), "hicolor", name, nullptr);
            if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(file, nullptr))
              icons = g_list_append(icons, icon);
            g_free(file);
            g_free(name);
          }
          if (icons) break;
        }
        g_task_return_pointer(
            t, icons,
            +[](gpointer list) { g_list_free_full(static_cast<GList*>(list), g_object_unref); });
      });
  g_object_unref(task);
}

// Without a GPU render node, Mesa runs GL on the CPU (llvmpipe): the web
// process then paints through software GL, which costs about 40 MiB and a slower
// first paint for nothing. Plain CPU painting is asked for instead; layers, 3-D
// transforms included, are still composited. A value the user set is kept.
void prefer_cpu_painting_without_gpu() {
  bool gpu = false;
  if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const gchar* name = g_dir_read_name(dri)) {
      if (!g_str_has_prefix(name, "renderD")) continue;
      gchar* node = g_build_filename("/dev/dri", name, nullptr);
      gpu = gpu || g_access(node, R_OK | W_OK) == 0;
      g_free(node);
    }
    g_dir_close(dri);
  }
  const gchar* software = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (software && *software && g_strcmp0(software, "0") != 0) gpu = false;
  if (!gpu) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

}  // namespace plumo

/*
 * Builds a status-area icon whose menu items each report their id through one callback.
 * Tray::create fills the menu, pointing each item's activate handler at its id string in Impl and
 * at Impl itself through object data. It then creates the indicator, attaches the menu and makes
 * the first item its secondary activation. The destructor hides the icon and releases the
 * indicator and the menu, which Impl has held since creation.
 */
#include "shell/gtk/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <exception>

#include "shell/gtk/gtk_shell.h"

namespace plumo {

struct Tray::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void(const std::string&)> on_item;
  // Item ids, kept alive for the menu items' signal data.
  std::vector<std::string> ids;
};

Result<std::unique_ptr<Tray>> Tray::create(const std::string& app_id, const std::string& title,
                                           const std::vector<MenuItem>& menu,
                                           std::function<void(const std::string& id)> on_item) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->m_impl = std::make_unique<Impl>();
  Impl& impl = *tray->m_impl;
  impl.on_item = std::move(on_item);
  // Each item's signal data points into `ids` through &ids.back(), so the vector must not
  // reallocate while items are added; reserving the full count up front keeps those pointers
  // valid.
  impl.ids.reserve(menu.size());

  impl.menu = gtk_menu_new();
  g_object_ref_sink(impl.menu);
  GtkWidget* first = nullptr;
  for (const MenuItem& m : menu) {
    impl.ids.push_back(m.id);
    GtkWidget* item = gtk_menu_item_new_with_label(m.label.c_str());
    // The handler's one user-data slot carries the id, so Impl rides on the item as object data;
    // it stays put because a unique_ptr holds it.
    g_object_set_data(G_OBJECT(item), "plumo-impl", &impl);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer id) {
                       auto* self =
                           static_cast<Impl*>(g_object_get_data(G_OBJECT(it), "plumo-impl"));
                       try {
                         if (self->on_item) self->on_item(*static_cast<std::string*>(id));
                       } catch (const std::exception&) {
                       }
                     }),
                     &impl.ids.back());
    gtk_menu_shell_append(GTK_MENU_SHELL(impl.menu), item);
    if (!first) first = item;
  }
  gtk_widget_show_all(impl.menu);

  impl.indicator =
      app_indicator_new(app_id.c_str(), app_id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // On failure the tray is dropped, and since m_impl is already set, its destructor still frees
  // the menu and skips the null indicator.
  if (!impl.indicator) return fail("cannot create the tray icon");
  std::string icons = folder_beside_program("icons");
  if (!icons.empty()) app_indicator_set_icon_theme_path(impl.indicator, icons.c_str());
  app_indicator_set_title(impl.indicator, title.c_str());
  app_indicator_set_menu(impl.indicator, GTK_MENU(impl.menu));
  // Status-area hosts have no double click; their secondary activation (a
  // middle click on most) is the nearest and opens the window.
  if (first) app_indicator_set_secondary_activate_target(impl.indicator, first);
  app_indicator_set_status(impl.indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (!m_impl) return;
  if (m_impl->indicator) {
    // Going passive first takes the icon out of the status area before the indicator is released.
    app_indicator_set_status(m_impl->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(m_impl->indicator);
  }
  if (m_impl->menu) {
    gtk_widget_destroy(m_impl->menu);
    g_object_unref(m_impl->menu);
  }
}

}  // namespace plumo

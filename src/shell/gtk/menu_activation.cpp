/*
 * Turns choosing an entry of a page's menu, in a GTK popup or a D-Bus-exported menu, into work
 * done later on the loop. on_choice gives each item's signal a heap-held weak reference to the
 * node, which the signal deletes when disconnected. The handler only posts a task. That task locks
 * the node and checks that the page that made it is still the window's current document. It then
 * runs the desktop action of a predefined item, or toggles a check item, refreshes tray menus and
 * sends kMenuEvent with the item's id to the page.
 */
#include "menu_activation.hpp"

#include <libdbusmenu-glib/menuitem.h>

#include "shell_app.hpp"

namespace webshell::gtk {
namespace {

using nlohmann::json;

// The window of the page that made |node|, while that page is still there.
WindowState* window_of(ShellApp& app, const MenuNode& node) {
  // Both the window label and the document must still match, so a menu from a page that has since
  // been replaced in its window yields null and does nothing.
  WindowState* w = app.find(node.owner.label);
  return w && w->documents.is_current(static_cast<const WindowState::Document*>(node.owner.page))
             ? w
             : nullptr;
}

void run_predefined(ShellApp& app, const MenuNode& node) {
  WindowState* w = window_of(app, node);
  if (!w) return;
  const std::string& p = node.predefined;
  if (p == "Copy" || p == "Cut" || p == "Paste" || p == "SelectAll" || p == "Undo" || p == "Redo") {
    // WebKit's editing commands carry the same names.
    webkit_web_view_execute_editing_command(w->view, p.c_str());
  } else if (p == "Maximize") {
    // On a window that cannot be resized, Maximize neither maximizes nor restores.
    if (!w->resizable) return;
    if (gtk_window_is_maximized(w->window))
      gtk_window_unmaximize(w->window);
    else
      gtk_window_maximize(w->window);
  } else if (p == "Hide") {
    (void)app.window_do(w->label, WindowOp::Hide);
  } else if (p == "CloseWindow") {
    (void)app.window_do(w->label, WindowOp::Close);
  } else if (p == "Quit") {
    app.exit(0);
  } else if (p == "About") {
    const auto& config = app.context().config;
    gtk_show_about_dialog(w->window, "program-name", config.product_name.c_str(), "version",
                          config.version.c_str(), nullptr);
  }
}

void activate(ShellApp& app, MenuNode& node) {
  if (!window_of(app, node)) return;  // its page has gone
  // Predefined items return here, so the page gets no kMenuEvent for them.
  if (node.kind == ResourceKind::Predefined) return run_predefined(app, node);
  if (node.kind == ResourceKind::Check) {
    // The check flips before the event is sent, so a page reading the state on the event sees the
    // new value.
    node.checked = !node.checked;
    app.trays().refresh_menus();
  }
  (void)app.emit_to(node.owner.label, kMenuEvent, json{{"id", node.id}});
}

void post_activation(const std::weak_ptr<MenuNode>& weak) noexcept {
  try {
    App::post([weak](App& app) {
      // The lock fails, and nothing happens, when the page let go of the node between the choice
      // and this task.
      if (auto node = weak.lock()) activate(static_cast<ShellApp&>(app), *node);
    });
  } catch (...) {
    // Out of memory: the choice is lost, the menu goes on.
  }
}

// The destroy notify given with each connection frees the weak reference that connection owned.
void delete_weak(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<MenuNode>*>(data); }

void on_popup_item_activate(GtkMenuItem*, std::weak_ptr<MenuNode>* node) noexcept {
  post_activation(*node);
}

void on_dbus_item_activated(DbusmenuMenuitem*, guint, std::weak_ptr<MenuNode>* node) noexcept {
  post_activation(*node);
}

}  // namespace

// The signal owns its weak reference and deletes it when it is
// disconnected, with the item.
void on_choice(GtkWidget* item, const std::shared_ptr<MenuNode>& node) {
  g_signal_connect_data(item, "activate", G_CALLBACK(on_popup_item_activate),
                        new std::weak_ptr<MenuNode>(node), delete_weak, GConnectFlags(0));
}

void on_choice(DbusmenuMenuitem* item, const std::shared_ptr<MenuNode>& node) {
  g_signal_connect_data(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                        G_CALLBACK(on_dbus_item_activated), new std::weak_ptr<MenuNode>(node),
                        delete_weak, GConnectFlags(0));
}

}  // namespace webshell::gtk

/*
 * Turns a page's menu tree into a GTK popup, shows it over the page's web view, and keeps it in a
 * per-page list until it closes. show() builds the widgets top-down through gtk_menu_of and
 * gtk_item_of, which share one entry budget, then takes the list's reference and pops the menu up
 * with a made-up button press. When GTK deactivates the menu, an idle call closes it through the
 * application's PopupMenus, after the chosen item has been activated. close_page closes whatever a
 * page still holds.
 */
#include "popup_menus.hpp"

#include <algorithm>

#include "accelerator_keys.hpp"
#include "image_decoding.hpp"
#include "menu_activation.hpp"
#include "shell_app.hpp"

namespace webshell::gtk {
namespace {

// Only the Predefined "Separator" draws as a separator; every other node, of any kind, draws as a
// labelled item.
bool draws_as_separator(const MenuNode& n) {
  return n.kind == ResourceKind::Predefined && n.predefined == "Separator";
}

// Declared ahead because a submenu item recurses back into it.
GtkWidget* gtk_menu_of(const MenuNode& menu, int& budget);

// Builds one entry. |budget| is shared with the whole tree, so a submenu drawn inside this item
// counts against the same total as its siblings.
GtkWidget* gtk_item_of(const std::shared_ptr<MenuNode>& node, int& budget) {
  const MenuNode& n = *node;
  if (draws_as_separator(n)) return gtk_separator_menu_item_new();
  const bool check = n.kind == ResourceKind::Check;
  GtkWidget* item = check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  // The accel label is tied to |item| below, so it shows the accelerator beside the text and takes
  // the item's sensitivity.
  GtkWidget* label = gtk_accel_label_new(n.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  if (n.accelerator)
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval_of(n.accelerator->key),
                              gdk_modifiers_of(n.accelerator->modifiers));
  // An Icon entry with an image gets a box: the image scaled to the menu icon size on the left,
  // and the label filling the rest.
  if (n.kind == ResourceKind::Icon && n.icon) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GObjectPtr<GdkPixbuf> pixbuf = pixbuf_view(*n.icon);
    // Starting value for the side, used if the lookup leaves it untouched.
    int side = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &side, nullptr);
    GObjectPtr<GdkPixbuf> scaled =
        adopt_gobject(gdk_pixbuf_scale_simple(pixbuf.get(), side, side, GDK_INTERP_BILINEAR));
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled.get()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  if (check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), n.checked);
  gtk_widget_set_sensitive(item, n.enabled);
  // A submenu gets its child menu and no choice handler; every other entry reports its choice
  // through on_choice.
  if (n.kind == ResourceKind::Submenu)
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), gtk_menu_of(n, budget));
  else
    on_choice(item, node);
  return item;
}

// Each child costs one from |budget| before it is drawn; below zero, the remaining children here
// and in every enclosing menu are skipped. Example: with a budget of 3 and two submenus of two
// items each, the first submenu and its two items use all three, and the second submenu is left
// out.
GtkWidget* gtk_menu_of(const MenuNode& menu, int& budget) {
  GtkWidget* shell = gtk_menu_new();
  for (const auto& child : menu.items) {
    if (--budget < 0) break;
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_item_of(child, budget));
  }
  gtk_widget_show_all(shell);
  return shell;
}

// Runs once, from the idle queued on deactivation; when g_app is null nothing is closed.
gboolean on_close_popup_idle(GtkWidget* menu) noexcept {
  if (ShellApp* app = g_app.load()) app->resources().popups().close(menu);
  return G_SOURCE_REMOVE;
}

void on_popup_deactivate(GtkMenuShell* menu, gpointer) noexcept {
  // The chosen item is activated after this; the menu goes once it has.
  // The idle's reference keeps the address from being reused meanwhile.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, G_SOURCE_FUNC(on_close_popup_idle), g_object_ref(menu),
                  g_object_unref);
}

}  // namespace

void PopupMenus::show(const void* page, const MenuNode& node, GtkWidget* view,
                      std::optional<GdkPoint> at) {
  std::optional<GdkRectangle> rect;
  // A point becomes a 1 x 1 rectangle. A view without its own GdkWindow is placed relative to its
  // parent's, so its allocation offset is added: a view allocated at (0, 40) and a point (10, 5)
  // give the rectangle at (10, 45).
  if (at) {
    GtkAllocation a{};
    gtk_widget_get_allocation(view, &a);
    rect = gtk_widget_get_has_window(view) ? GdkRectangle{at->x, at->y, 1, 1}
                                           : GdkRectangle{a.x + at->x, a.y + at->y, 1, 1};
  }
  int budget = kMaxMenuEntries;
  GtkWidget* menu = gtk_menu_of(node, budget);
  // gtk_menu_new returns a floating reference; sinking it gives open_ the one reference that
  // close() drops.
  g_object_ref_sink(menu);  // the page's list holds it until it closes
  open_[page].push_back(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  // GTK takes the seat for the menu from the event that asked for it; a
  // page's call comes with none, so it gets a press with no button.
  GdkWindow* window = gtk_widget_get_window(view);
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(window));  // the event owns it
  trigger->button.time = GDK_CURRENT_TIME;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  // Without a seat or pointer the event goes without a device.
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
    gdk_event_set_device(trigger, pointer);
  if (rect) {
    gtk_menu_popup_at_rect(GTK_MENU(menu), window, &*rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger);
  }
  // GTK's popup calls copy the trigger event, so it can be freed at once; freeing it also drops
  // the window reference taken above.
  gdk_event_free(trigger);
}

// Searches every page's list, since the deactivate path knows only the widget. A menu found
// nowhere was already closed, and nothing happens. An emptied page entry is erased at once; the
// return right after means the invalidated iterator is never advanced.
void PopupMenus::close(GtkWidget* menu) {
  for (auto page = open_.begin(); page != open_.end(); ++page) {
    auto& menus = page->second;
    auto it = std::find(menus.begin(), menus.end(), menu);
    if (it == menus.end()) continue;
    menus.erase(it);
    if (menus.empty()) open_.erase(page);
    gtk_widget_destroy(menu);
    g_object_unref(menu);  // the list's reference
    return;
  }
}

void PopupMenus::close_page(const void* page) {
  auto it = open_.find(page);
  if (it == open_.end()) return;
  // Iterates over a copy because close() erases from this very vector, and erases the map entry
  // with the last menu.
  for (GtkWidget* menu : std::vector<GtkWidget*>(it->second)) close(menu);
  open_.erase(page);
}

}  // namespace webshell::gtk

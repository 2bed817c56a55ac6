// Choosing an entry of a menu a page made, in a popup or a notification-area
// icon's menu: the page hears of it, or the desktop does what a predefined
// item stands for. Loop thread only.
#pragma once

#include <memory>

#include <gtk/gtk.h>

#include "webshell/resource_table.hpp"

typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace webshell::gtk {

// Sent to the page that made the chosen menu item.
inline constexpr char kMenuEvent[] = "webshell://menu";

// Makes choosing |item| activate |node| from the loop, once the menu or
// the D-Bus call that chose it is done with. The handler holds the node
// weakly: a node its page let go of does nothing.
void on_choice(GtkWidget* item, const std::shared_ptr<MenuNode>& node);
void on_choice(DbusmenuMenuitem* item, const std::shared_ptr<MenuNode>& node);

}  // namespace webshell::gtk

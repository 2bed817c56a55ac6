// Menus exported over D-Bus (libdbusmenu) for the notification-area icons:
// the program's own icon and those pages make draw their entries here.
// Loop thread only.
#pragma once

#include <libdbusmenu-glib/menuitem.h>

#include <string>

#include "gobject_ptr.hpp"
#include "webshell/resource_table.hpp"

namespace webshell::gtk {

// A plain entry: a label, enabled or not.
GObjectPtr<DbusmenuMenuitem> dbus_entry(const std::string& label, bool enabled);

// Appends |child| to |parent|, which takes its own reference.
void append_entry(DbusmenuMenuitem* parent, GObjectPtr<DbusmenuMenuitem> child);

// A root holding the entries of a page's |menu|, submenus included, at
// most kMaxMenuEntries of them. Choosing one activates its node.
GObjectPtr<DbusmenuMenuitem> dbus_menu_of(const MenuNode& menu);

}  // namespace webshell::gtk

// Accelerators (webshell/accelerator.hpp) as GDK key values and modifier
// masks, for GTK menus and the D-Bus shortcut property.
#pragma once

#include <gdk/gdk.h>

#include "webshell/accelerator.hpp"

namespace webshell::gtk {

guint keyval_of(const AcceleratorKey& key);
GdkModifierType gdk_modifiers_of(unsigned modifiers);

}  // namespace webshell::gtk

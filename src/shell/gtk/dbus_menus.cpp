/*
 * Turns a page's MenuNode tree into a libdbusmenu item tree for the notification-area icons.
 * dbus_menu_of creates an empty root and fills it through add_children and entry_of, which call
 * each other for submenus. One budget counter is passed by reference through the whole tree, so
 * the cap applies to all entries together, not to each level. Leaf entries are tied to their node
 * through on_choice.
 */
#include "dbus_menus.hpp"

#include <vector>

#include "accelerator_keys.hpp"
#include "image_decoding.hpp"
#include "menu_activation.hpp"

namespace webshell::gtk {
namespace {

// Builds an "aas" value holding one inner array: the held modifiers in the fixed order Control,
// Alt, Shift, Super, then the key's GDK name. Control and Shift on a key give
// [["Control","Shift",<key name>]]. A key GDK cannot name adds an empty string.
GVariant* shortcut_variant(const Accelerator& a) {
  const GdkModifierType mods = gdk_modifiers_of(a.modifiers);
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  if (mods & GDK_CONTROL_MASK) g_variant_builder_add(&keys, "s", "Control");
  if (mods & GDK_MOD1_MASK) g_variant_builder_add(&keys, "s", "Alt");
  if (mods & GDK_SHIFT_MASK) g_variant_builder_add(&keys, "s", "Shift");
  if (mods & GDK_SUPER_MASK) g_variant_builder_add(&keys, "s", "Super");
  const char* name = gdk_keyval_name(keyval_of(a.key));
  g_variant_builder_add(&keys, "s", name ? name : "");
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&all, g_variant_builder_end(&keys));
  return g_variant_builder_end(&all);
}

// Declared ahead because entry_of and add_children recurse into each other.
void add_children(DbusmenuMenuitem* parent, const MenuNode& menu, int& budget);

GObjectPtr<DbusmenuMenuitem> entry_of(const std::shared_ptr<MenuNode>& node, int& budget) {
  const MenuNode& n = *node;
  // A separator gets only its type property: no label, no enabled state and no handler.
  if (n.kind == ResourceKind::Predefined && n.predefined == "Separator") {
    GObjectPtr<DbusmenuMenuitem> item = adopt_gobject(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    return item;
  }
  GObjectPtr<DbusmenuMenuitem> item = dbus_entry(n.text, n.enabled);
  if (n.kind == ResourceKind::Check) {
    dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                   DBUSMENU_MENUITEM_TOGGLE_CHECK);
    dbusmenu_menuitem_property_set_int(item.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       n.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
  // The icon is set only when PNG encoding yields bytes. An empty result leaves the entry without
  // an icon.
  if (n.kind == ResourceKind::Icon && n.icon) {
    std::vector<uint8_t> png = png_of(*n.icon);
    if (!png.empty())
      dbusmenu_menuitem_property_set_byte_array(item.get(), DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                                png.data(), png.size());
  }
  if (n.accelerator)
    dbusmenu_menuitem_property_set_variant(item.get(), DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                           shortcut_variant(*n.accelerator));
  // Submenu children draw on the same budget. Only entries that are not submenus are wired to
  // on_choice.
  if (n.kind == ResourceKind::Submenu) {
    dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                   DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    add_children(item.get(), n, budget);
  } else {
    on_choice(item.get(), node);
  }
  return item;
}

void add_children(DbusmenuMenuitem* parent, const MenuNode& menu, int& budget) {
  for (const auto& child : menu.items) {
    // The budget is decremented before each child, at every depth. With a budget of 2 and a
    // submenu of three items, the submenu takes it to 1 and its first child to 0. Its second child
    // takes it to -1 and the loop breaks. The submenu's next sibling then finds -2 and breaks too.
    if (--budget < 0) break;
    append_entry(parent, entry_of(child, budget));
  }
}

}  // namespace

GObjectPtr<DbusmenuMenuitem> dbus_entry(const std::string& label, bool enabled) {
  GObjectPtr<DbusmenuMenuitem> item = adopt_gobject(dbusmenu_menuitem_new());
  dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
  dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
  return item;
}

void append_entry(DbusmenuMenuitem* parent, GObjectPtr<DbusmenuMenuitem> child) {
  dbusmenu_menuitem_child_append(parent, child.get());  // the parent takes a reference
  // |child| lets go of ours here.
}

GObjectPtr<DbusmenuMenuitem> dbus_menu_of(const MenuNode& menu) {
  GObjectPtr<DbusmenuMenuitem> root = adopt_gobject(dbusmenu_menuitem_new());
  // Counts every entry in the tree, separators and submenus included.
  int budget = kMaxMenuEntries;
  add_children(root.get(), menu, budget);
  return root;
}

}  // namespace webshell::gtk

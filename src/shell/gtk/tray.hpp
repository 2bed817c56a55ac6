// The notification-area icon: a StatusNotifierItem on the session bus with
// its menu exported by libdbusmenu-glib.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "webshell/app.hpp"

typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace webshell::gtk {

// A click on the icon itself, in screen coordinates.
struct TrayClick {
  std::string button;  // "Left" (Activate), "Middle" (SecondaryActivate), "Right" (ContextMenu)
  int x = 0, y = 0;
};

class StatusNotifierItem {
 public:
  // Exports the item and its menu and registers with the watcher (now, or
  // when one appears). Fails without a session bus. Each item owns a bus
  // name of its own, so watchers see it leave when it is destroyed.
  static Result<std::unique_ptr<StatusNotifierItem>> create(
      const TrayOptions& options, std::function<void(const std::string&)> on_item);
  ~StatusNotifierItem();

  const std::string& id() const;
  // Tells this item from a later one with the same id.
  uint64_t serial() const;
  // The bus name the item registered with the watcher.
  const std::string& bus_name() const;

  // Changes announce themselves with the item's New* signals. An image
  // without pixels shows none.
  void set_icon(const Image& image);
  void set_tooltip(const std::string& tooltip);
  void set_title(const std::string& title);
  // A hidden item is Passive: hosts keep it out of sight.
  void set_visible(bool visible);
  void set_menu_on_left_click(bool on_left);
  // Shows the children of |root| as the menu (the item takes a reference);
  // null shows no menu.
  void set_menu_root(DbusmenuMenuitem* root);
  // Back to the menu the item was created with.
  void restore_own_menu();
  // Clicks on the icon; by default they do nothing. Called on the loop
  // thread after the D-Bus call has been answered.
  void set_click_handler(std::function<void(const TrayClick&)> handler);

  struct Impl;

 private:
  explicit StatusNotifierItem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace webshell::gtk

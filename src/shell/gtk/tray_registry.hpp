// Every notification-area icon of the program, each together with what
// pages did to it: the program's own icon and those pages made. Loop
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tray.hpp"
#include "webshell/resource_table.hpp"

namespace webshell::gtk {

struct TrayEntry {
  std::unique_ptr<StatusNotifierItem> item;
  std::optional<PageOwner> maker;     // none: the program's own icon
  std::shared_ptr<MenuNode> initial;  // the menu given to `new`
  std::shared_ptr<MenuNode> shown;    // a page's menu, when it shows one
  std::shared_ptr<const Image> icon;  // a page's image, while the icon shows it
};

class TrayRegistry {
 public:
  // Takes the program's own icon; no page made it.
  void push_back(std::unique_ptr<StatusNotifierItem> item);
  // Takes an icon |maker| made with |menu| (may be null), and shows the
  // menu.
  TrayEntry& add_page_icon(std::unique_ptr<StatusNotifierItem> item, PageOwner maker,
                           std::shared_ptr<MenuNode> menu, std::shared_ptr<const Image> icon);

  TrayEntry* by_serial(uint64_t serial);
  // The oldest icon with |id|.
  TrayEntry* by_id(const std::string& id);
  // Takes the icon off the bus.
  void remove(uint64_t serial);

  // Shows a page's |menu| in the icon's menu; null leaves the menu as it is.
  void show_menu(TrayEntry& entry, std::shared_ptr<MenuNode> menu);
  // Draws again the page menus icons show, after one of them changed.
  void refresh_menus();
  // The page |page| has gone: the icons it made go, and icons that showed
  // one of its menus go back to the menu they were made with.
  void release_page(const void* page);

  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<TrayEntry> entries_;  // oldest first
};

}  // namespace webshell::gtk

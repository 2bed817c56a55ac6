/*
 * Keeps every notification-area icon in a vector, oldest first, and finds icons by linear scans on
 * serial or id. Page-made icons carry their maker and the menu they were made with. show_menu
 * hands a page menu's dbus tree to the item, and both refresh_menus and release_page go through
 * it. Removing an entry destroys its item, which takes it off the bus.
 */
#include "tray_registry.hpp"

#include <algorithm>

#include "dbus_menus.hpp"

namespace webshell::gtk {

void TrayRegistry::push_back(std::unique_ptr<StatusNotifierItem> item) {
  entries_.push_back(TrayEntry{std::move(item), std::nullopt, nullptr, nullptr, nullptr});
}

TrayEntry& TrayRegistry::add_page_icon(std::unique_ptr<StatusNotifierItem> item, PageOwner maker,
                                       std::shared_ptr<MenuNode> menu,
                                       std::shared_ptr<const Image> icon) {
  // The returned reference, like the pointers from by_serial and by_id, is invalidated by any
  // later push or erase.
  TrayEntry& entry = entries_.emplace_back(
      TrayEntry{std::move(item), std::move(maker), menu, nullptr, std::move(icon)});
  show_menu(entry, std::move(menu));
  return entry;
}

TrayEntry* TrayRegistry::by_serial(uint64_t serial) {
  for (auto& e : entries_)
    if (e.item->serial() == serial) return &e;
  return nullptr;
}

TrayEntry* TrayRegistry::by_id(const std::string& id) {
  for (auto& e : entries_)
    if (e.item->id() == id) return &e;
  return nullptr;
}

void TrayRegistry::remove(uint64_t serial) {
  // Destroying the erased entry's unique_ptr destroys the item.
  std::erase_if(entries_, [&](const TrayEntry& e) { return e.item->serial() == serial; });
}

void TrayRegistry::show_menu(TrayEntry& entry, std::shared_ptr<MenuNode> menu) {
  entry.shown = std::move(menu);
  if (entry.shown) entry.item->set_menu_root(dbus_menu_of(*entry.shown).get());
}

void TrayRegistry::refresh_menus() {
  for (auto& e : entries_)
    if (e.shown) show_menu(e, e.shown);
}

// Serials are collected first and removed after the loop, because erasing inside it would
// invalidate the iteration.
void TrayRegistry::release_page(const void* page) {
  std::vector<uint64_t> gone;
  for (auto& e : entries_) {
    if (e.maker && e.maker->page == page) {
      gone.push_back(e.item->serial());
      continue;
    }
    if (!e.shown || e.shown->owner.page != page) continue;
    // The program's own icon has no initial menu, so it goes back to the menu the item was created
    // with.
    if (e.initial) {
      show_menu(e, e.initial);
    } else {
      e.shown = nullptr;
      e.item->restore_own_menu();
    }
  }
  for (uint64_t serial : gone) remove(serial);
}

}  // namespace webshell::gtk

// What pages made through the menu, tray, image and resources operations:
// the resource tables (webshell/resource_table.hpp) and the popup menus
// pages hold open. Their notification-area icons are in the app's
// TrayRegistry. Loop thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "popup_menus.hpp"
#include "webshell/invoke.hpp"
#include "webshell/resource_table.hpp"

namespace webshell::gtk {

class ShellApp;

class PageResources {
 public:
  ResourceTables& tables() { return tables_; }
  PopupMenus& popups() { return popups_; }

  // Drops everything the page |page| made: its open menus close, its
  // notification-area icons go, icons that showed one of its menus go back
  // to the menu they were made with, and its images and menus are let go.
  // Called on the loop thread when the page has gone.
  void release_page(ShellApp& app, const void* page);

 private:
  ResourceTables tables_;
  PopupMenus popups_;
};

// The calling document's table; "window not found" when its window has
// gone, "the page has gone" when another document has replaced it.
Result<PageTable*> page_table(ShellApp& app, const Invoke& in);

}  // namespace webshell::gtk

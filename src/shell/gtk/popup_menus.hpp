// GTK popup menus drawn from the menus pages make, held per page while
// they are open. Loop thread only.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <optional>
#include <vector>

#include "webshell/resource_table.hpp"

namespace webshell::gtk {

class PopupMenus {
 public:
  // Shows |menu| over |view| (the page |page|'s web view, mapped): at |at|
  // in the view's coordinates, else at the pointer. It stays open until
  // the user is done with it or the page goes.
  void show(const void* page, const MenuNode& menu, GtkWidget* view, std::optional<GdkPoint> at);
  // Closes |menu| if a page still holds it open.
  void close(GtkWidget* menu);
  // Closes every menu |page| holds open.
  void close_page(const void* page);

 private:
  std::map<const void*, std::vector<GtkWidget*>> open_;  // one reference each
};

}  // namespace webshell::gtk

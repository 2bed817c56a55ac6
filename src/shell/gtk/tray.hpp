// The notification-area icon: a StatusNotifierItem on the session bus with
// its menu exported by libdbusmenu-glib.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "webshell/app.hpp"

namespace webshell::gtk {

class StatusNotifierItem {
 public:
  // Exports the item and its menu and registers with the watcher (now, or
  // when one appears). Fails without a session bus.
  static Result<std::unique_ptr<StatusNotifierItem>> create(
      const TrayOptions& options, std::function<void(const std::string&)> on_item);
  ~StatusNotifierItem();

  struct Impl;

 private:
  explicit StatusNotifierItem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace webshell::gtk

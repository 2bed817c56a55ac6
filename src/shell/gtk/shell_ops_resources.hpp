// The menu, tray, image and resources areas of the shell's own operations.
// What a page makes through them sits in that page's resource table under
// ids handed to the page, until the page closes them or goes away.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "shell_op_args.hpp"
#include "webshell/image.hpp"

namespace webshell::gtk {

class ShellApp;

// Events sent to the page that made the chosen menu item or clicked icon.
inline constexpr char kMenuEvent[] = "webshell://menu";
inline constexpr char kTrayEvent[] = "webshell://tray";

class PageResources {
 public:
  PageResources();
  ~PageResources();

  // Drops everything the page in |view| made: its images and menus (open
  // ones close), the notification-area icons it made; icons that showed one
  // of its menus go back to the menu they were made with. Called on the
  // loop thread when a new document commits in |view| and when its window
  // goes.
  void release_page(ShellApp& app, WebKitWebView* view);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The operations of the four areas, keyed "plugin:AREA|OPERATION".
std::span<const std::pair<std::string_view, ShellOp>> resource_operations();

// The RGBA pixels of a decoded picture (transfer none).
Image rgba_of(GdkPixbuf* pixbuf);

}  // namespace webshell::gtk

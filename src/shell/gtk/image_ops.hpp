// The image argument the menu and tray operations share with the image
// area. Loop thread only.
#pragma once

#include <memory>

#include "webshell/op_args.hpp"
#include "webshell/resource_table.hpp"

namespace webshell::gtk {

// An image where an operation takes one, under |key|: the id of an image
// resource, a path, the bytes of a PNG or JPEG file, or {rgba, width,
// height}. Null or absent: none (a null pointer). What it decodes counts
// against the page's image budget.
Result<std::shared_ptr<const Image>> image_arg(PageTable& t, const OpArgs& args, const char* key);

}  // namespace webshell::gtk

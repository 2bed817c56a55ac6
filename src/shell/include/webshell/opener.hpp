// Hands addresses and paths to the desktop's default handlers. Callable
// from any thread (nothing here touches windows).
#pragma once

#include <string>

#include "webshell/io_error.hpp"
#include "webshell/result.hpp"

namespace webshell {

// Opens an address (http, https, mailto, tel, file, ...) with the default
// handler of its scheme.
Result<void> open_uri(const std::string& uri);

// Opens a local path (file or folder) with its default handler; folders go
// to the file manager.
Result<void> open_path(const std::string& path);

// Shows the item selected in its folder in the file manager, or opens the
// folder when no file manager answers.
Result<void> reveal_item_in_dir(const std::string& path);

}  // namespace webshell

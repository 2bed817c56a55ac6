// The shell's own URI scheme, serving the embedded files.
#pragma once

#include <webkit2/webkit2.h>

#include "webshell/context.hpp"

namespace webshell::gtk {

// Serves |context|'s assets on the shell's scheme in |web_context|, each
// page with its Content-Security-Policy header. Call once, on the main
// thread, before the first web view of |web_context| loads anything;
// |context| must outlive |web_context|.
void register_asset_scheme(WebKitWebContext* web_context, const Context& context);

}  // namespace webshell::gtk

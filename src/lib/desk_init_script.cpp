/*
 * Gives the desk window's start-of-load script the text held in kDeskInitJs.
 */
#include "desk_init_script.hpp"

#include "desk_init_js.hpp"

namespace veltora {

const std::string_view kDeskInitScript = kDeskInitJs;

}  // namespace veltora

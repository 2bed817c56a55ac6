#include "desk_init_script.hpp"

namespace veltora {

const std::string_view kDeskInitScript = "";

}  // namespace veltora

#pragma once

namespace veltora {

// Builds and runs the application; never returns. The process ends with 0
// on a normal exit and with 101 on any start-up failure.
[[noreturn]] void run();

}  // namespace veltora

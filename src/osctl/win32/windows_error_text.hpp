// The text of a failed Windows call, for error messages.
#pragma once

#include <cstdint>
#include <string>

namespace osctl {

// The system's message for HRESULT_FROM_WIN32(last_error) then the code,
// "Access is denied. (0x80070005)", or the code alone when Windows has no
// message for it. Pass GetLastError() read right after the failed call.
std::string windows_error_text(std::uint32_t last_error);

}  // namespace osctl

#pragma once

#include <cstring>
#include <string>

namespace webshell {

// The I/O error text of an errno value: "message (os error N)".
inline std::string io_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

}  // namespace webshell

#pragma once

#include <cstdint>
#include <vector>

namespace webshell {

// 8-bit RGBA pixels, rows from the top.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

}  // namespace webshell

#pragma once

#include <cstdint>
#include <span>

namespace veltora {

// The default window icon: 32 x 32 pixels, 8-bit RGBA, rows from the top.
extern const std::span<const uint8_t> kDefaultWindowIconRgba;
// The built-in notification-area image: a 512 x 512 RGBA PNG file.
extern const std::span<const uint8_t> kTrayPng;

}  // namespace veltora

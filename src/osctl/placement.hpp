// The named regions of the work area and the arithmetic that turns one
// into a window rectangle.
#pragma once

#include <cstdint>
#include <string_view>

#include "osctl/desktop.hpp"
#include "webshell/result.hpp"

namespace osctl {

// Fractions of the work area: x and width of its width, y and height of its
// height.
struct PlacementPreset {
  std::string_view name;
  double x;
  double y;
  double width;
  double height;
};

// The preset of that exact name (case-sensitive, untrimmed), or
// "préréglage inconnu".
webshell::Result<PlacementPreset> preset_rect(std::string_view name);

// v rounded half away from zero, saturated to the 32-bit signed range.
std::int32_t round_saturated(double v);

// The outer rectangle of a preset in a work area.
Placement preset_placement(const Rect& work_area, const PlacementPreset& preset);

}  // namespace osctl

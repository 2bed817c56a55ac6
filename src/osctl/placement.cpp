/*
 * Turns a preset name into fractions of the work area, then into an outer window rectangle. Each
 * fraction scales the work area's width or height and is rounded and saturated, and the offsets
 * are added with 32-bit wrap-around.
 */
#include "osctl/placement.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace osctl {
namespace {

constexpr std::array<PlacementPreset, 6> kPresets = {{
    {"top", 0, 0, 1, 0.5},
    {"bottom", 0, 0.5, 1, 0.5},
    {"left", 0, 0, 0.5, 1},
    {"right", 0.5, 0, 0.5, 1},
    {"full", 0, 0, 1, 1},
    {"center", 0.15, 0.1, 0.7, 0.8},
}};

// Two's-complement wrap-around, as the platform's 32-bit integers behave.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

webshell::Result<PlacementPreset> preset_rect(std::string_view name) {
  for (const PlacementPreset& preset : kPresets) {
    if (preset.name == name) return preset;
  }
  return webshell::make_error("préréglage inconnu");
}

// NaN gives 0, and half-way values round away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int32_t round_saturated(double v) {
  const double r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r <= std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (r >= std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(r);
}

// For work area {0, 0, 1920, 1040} and "center": x = round(0.15 × 1920) = 288, y = 104, width =
// 1344 and height = 832. A left edge of 100 shifts x to 388.
Placement preset_placement(const Rect& work_area, const PlacementPreset& preset) {
  const double w = wrapping_sub(work_area.right, work_area.left);
  const double h = wrapping_sub(work_area.bottom, work_area.top);
  return Placement{
      wrapping_add(work_area.left, round_saturated(preset.x * w)),
      wrapping_add(work_area.top, round_saturated(preset.y * h)),
      round_saturated(preset.width * w),
      round_saturated(preset.height * h),
  };
}

}  // namespace osctl

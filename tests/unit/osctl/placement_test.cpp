/*
 * Checks the placement arithmetic: preset names, rounding to a saturated 32-bit integer, and the
 * region each preset takes within a work area given as left, top, right and bottom. Results are
 * placements of x, y, width and height.
 */
#include "osctl/placement.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace osctl {
namespace {

// Matching is exact and case-sensitive, with no trimming and no other spellings; every rejection
// gives the same message.
TEST(PresetRect, NamesMatchExactly) {
  for (const char* name : {"top", "bottom", "left", "right", "full", "center"}) {
    SCOPED_TRACE(name);
    const auto preset = preset_rect(name);
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->name, name);
  }
  for (const char* name : {"Top", "top ", " top", "Center", "centre", ""}) {
    SCOPED_TRACE(name);
    const auto preset = preset_rect(name);
    ASSERT_FALSE(preset);
    EXPECT_EQ(preset.error().message, "préréglage inconnu");
  }
}

// Halves round away from zero on both sides. 0.49999999999999994 must give 0, though adding 0.5 to
// it rounds to 1.0 in double arithmetic. Values beyond the int32 range clamp to its ends, and NaN
// gives 0.
TEST(RoundSaturated, HalvesAwayFromZeroAndClamped) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    double v;
    std::int32_t expected;
    // clang-format off
  } cases[] = {
      {682.5, 683},   {-682.5, -683}, {0.5, 1},      {-0.5, -1},
      {0.49999999999999994, 0},       {2.4, 2},      {-2.6, -3},
      {1e12, kMax},   {-1e12, kMin},  {2147483647.4, kMax},
      {-2147483648.4, kMin},          {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(round_saturated(c.v), c.expected);
  }
}

// Odd width 1365: half is 682.5, rounded to 683, so left is 683 wide and right starts at 683 with
// width 683, ending at 1366, one past the area. The area from -1280 to 0 gives right at x -640,
// width 640; a zero-sized area gives zero size at its origin.
TEST(PresetPlacement, RegionsOfTheWorkArea) {
  struct Case {
    const char* name;
    Rect area;
    const char* preset;
    Placement expected;
  } cases[] = {
      {"worked example", {0, 0, 1920, 1040}, "center", {288, 104, 1344, 832}},
      {"worked example", {0, 0, 1920, 1040}, "right", {960, 0, 960, 1040}},
      {"worked example", {0, 0, 1920, 1040}, "bottom", {0, 520, 1920, 520}},
      {"worked example", {0, 0, 1920, 1040}, "top", {0, 0, 1920, 520}},
      {"worked example", {0, 0, 1920, 1040}, "left", {0, 0, 960, 1040}},
      {"worked example", {0, 0, 1920, 1040}, "full", {0, 0, 1920, 1040}},
      {"odd width", {0, 0, 1365, 768}, "left", {0, 0, 683, 768}},
      {"odd width reaches one past the edge", {0, 0, 1365, 768}, "right", {683, 0, 683, 768}},
      {"taskbar at the top", {0, 40, 1920, 1080}, "top", {0, 40, 1920, 520}},
      {"second monitor left of the first", {-1280, 0, 0, 1024}, "right", {-640, 0, 640, 1024}},
      {"empty work area", {100, 100, 100, 100}, "center", {100, 100, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.preset);
    // preset_rect is dereferenced without a check, so every preset name in this table must be
    // valid.
    EXPECT_EQ(preset_placement(c.area, *preset_rect(c.preset)), c.expected);
  }
}

}  // namespace
}  // namespace osctl

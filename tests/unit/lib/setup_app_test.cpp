#include "setup_app.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(WidgetPageUrl, TimeIsWholeSecondsSinceTheEpoch) {
  struct Case {
    const char* name;
    system_clock::time_point when;
    uint64_t t;
  };
  const Case cases[] = {
      {"the epoch", system_clock::time_point{}, 0},
      {"59.9 s drops the fraction", system_clock::time_point{milliseconds(59900)}, 59},
      {"a day in 1969", system_clock::time_point{} - std::chrono::hours(24 * 200), 0},
      {"just before the epoch", system_clock::time_point{} - milliseconds(1), 0},
      {"2026-12-16", system_clock::time_point{std::chrono::seconds(1797379200)}, 1797379200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(veltora::unix_seconds(c.when), c.t);
  }
}

TEST(WidgetPageUrl, IsTheWidgetPageUnderAssetsWithT) {
  EXPECT_EQ(veltora::widget_page_url("https://app.veltora.example", "orrabot-shell.html", 59),
            "https://app.veltora.example/assets/borvak/orrabot-shell.html?t=59");
  EXPECT_EQ(veltora::widget_page_url("http://127.0.0.1:18765", "w.html", 0),
            "http://127.0.0.1:18765/assets/borvak/w.html?t=0");
}

}  // namespace

// The waits between loads of a page whose web process keeps ending.
#include "webshell/reload_backoff.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;
using webshell::ReloadBackoff;

// A page's life as steps: its document commits ("start") or its process
// ends ("end", with the wait the rule must give), each at a second.
struct Step {
  // Start is a commit of the page's document; End is the end of its web process.
  enum { Start, End } kind;
  double at_s;
  // Only End steps compare this wait; Start steps leave it at zero.
  double wait_s = 0;  // for End
};

TEST(ReloadBackoff, WaitsAfterEachEnd) {
  const auto s = [](double at) { return Step{Step::Start, at}; };
  const auto e = [](double at, double wait) { return Step{Step::End, at, wait}; };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The first end waits 0, and each later end doubles the wait from 1 s, capped at 60 s. A run of
  // at least a minute, counted from the process's first commit to its end, starts the waits
  // afresh: after a commit at 3 s, an end at 63 s waits 0, but an end at 62.9 s waits 2 s.
  const Case cases[] = {
      {"first end reloads at once", {s(0), e(5, 0)}},
      {"then 1, 2, 4 ... and at most 60 s, each after a short run",
       {s(0),    e(1, 0),   s(1),     e(2, 1),    s(3),      e(4, 2),   s(6),
        e(7, 4), s(11),     e(12, 8), s(20),      e(21, 16), s(37),     e(38, 32),
        s(70),   e(71, 60), s(131),   e(132, 60), s(192),    e(193, 60)}},
      {"ends before any commit keep growing", {e(0, 0), e(1, 1), e(3, 2), e(200, 4), e(500, 8)}},
      {"a minute's run starts afresh",
       {s(0), e(1, 0), s(1), e(2, 1), s(3), e(63, 0), s(63), e(64, 1), s(65), e(66, 2)}},
      {"59.9 s is not a minute", {s(0), e(1, 0), s(1), e(2, 1), s(3), e(62.9, 2)}},
      {"a first run of a minute or more", {s(0), e(600, 0), s(600), e(601, 1)}},
      {"a long wait is not a run: the page must run after it",
       {s(0), e(1, 0), e(2, 1), e(3, 2), e(4, 4), e(5, 8), e(6, 16), e(7, 32), e(8, 60), e(68, 60),
        s(128), e(129, 60), s(129), e(189, 0)}},
      {"the run counts from the process's first commit, not its last",
       {s(0), e(1, 0), s(1), s(50), e(100, 0)}},
      {"a page moved on every 30 s, its process ending every 10 minutes",
       {s(0), s(30), e(600, 0), s(600), s(630), s(1170), e(1200, 0), s(1200), s(1230), e(1800, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReloadBackoff backoff;
    // Steps are offsets from a fixed origin 1000 hours past the clock's epoch.
    const ReloadBackoff::Clock::time_point origin{std::chrono::hours(1000)};
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // Seconds become whole milliseconds, so 62.9 s is 62900 ms and is compared with the wait the
      // same way.
      const auto at = origin + milliseconds(static_cast<int64_t>(step.at_s * 1000));
      if (step.kind == Step::Start) {
        backoff.page_started(at);
        continue;
      }
      // The step index is traced only for End steps, the only ones checked.
      SCOPED_TRACE("step " + std::to_string(i));
      EXPECT_EQ(backoff.process_ended(at).count(), static_cast<int64_t>(step.wait_s * 1000));
    }
  }
}

TEST(ReloadBackoff, ThousandsOfEndsStayAtTheLongestWait) {
  ReloadBackoff backoff;
  const ReloadBackoff::Clock::time_point t{};
  // The 100000 ends all happen at one instant with no commit between them. The wait must stay at
  // kLongestWait, and the count must include the final call, giving 100001.
  for (int i = 0; i < 100000; ++i) (void)backoff.process_ended(t);
  EXPECT_EQ(backoff.process_ended(t), ReloadBackoff::kLongestWait);
  EXPECT_EQ(backoff.ends(), 100001);
}

}  // namespace

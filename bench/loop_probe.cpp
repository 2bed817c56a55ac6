// Linked into a bench build of the program only: a timer on the main loop
// that prints each time the loop was held well past its interval, as
// "loop-held <CLOCK_MONOTONIC microseconds at the end> <held microseconds>".

#include <glib.h>

#include <cstdio>

namespace {

constexpr gint64 kIntervalUs = 5000;
constexpr gint64 kReportUs = 20000;
gint64 g_last = 0;

gboolean on_tick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  const gint64 held = now - g_last - kIntervalUs;
  if (g_last && held > kReportUs) {
    std::printf("loop-held %lld %lld\n", static_cast<long long>(now), static_cast<long long>(held));
    std::fflush(stdout);
  }
  g_last = now;
  return G_SOURCE_CONTINUE;
}

// Before main: the timer waits on the default context for the loop to run.
const bool g_started = [] {
  g_timeout_add_full(G_PRIORITY_DEFAULT, kIntervalUs / 1000, on_tick, nullptr, nullptr);
  return true;
}();

}  // namespace

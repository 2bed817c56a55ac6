// Linked into a bench build of the program only: a timer on the main loop
// that prints each time the loop was held well past its interval, as
// "loop-held <CLOCK_MONOTONIC microseconds at the end> <held microseconds>
// <microseconds of CPU the main thread used meanwhile>": a hold with little
// CPU is the machine's doing (the thread was not run), not the program's.

#include <glib.h>
#include <time.h>

#include <cstdio>

namespace {

constexpr gint64 kIntervalUs = 5000;
constexpr gint64 kReportUs = 20000;
gint64 g_last = 0;
gint64 g_last_cpu = 0;

gint64 thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return gint64{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

gboolean on_tick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  const gint64 cpu = thread_cpu_us();
  const gint64 held = now - g_last - kIntervalUs;
  if (g_last && held > kReportUs) {
    std::printf("loop-held %lld %lld %lld\n", static_cast<long long>(now),
                static_cast<long long>(held), static_cast<long long>(cpu - g_last_cpu));
    std::fflush(stdout);
  }
  g_last = now;
  g_last_cpu = cpu;
  return G_SOURCE_CONTINUE;
}

// Before main: the timer waits on the default context for the loop to run.
const bool g_started = [] {
  g_timeout_add_full(G_PRIORITY_DEFAULT, kIntervalUs / 1000, on_tick, nullptr, nullptr);
  return true;
}();

}  // namespace

// When to load a window's page again after its web process ended, so that
// a page that ends its process again and again neither spins the program
// nor floods the service. Plain data; loop thread only.
#pragma once

#include <chrono>
#include <optional>

namespace webshell {

class ReloadBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  // The first end reloads at once; each further end waits twice as long as
  // the one before, from kFirstWait up to kLongestWait.
  static constexpr std::chrono::milliseconds kFirstWait{1000};
  static constexpr std::chrono::milliseconds kLongestWait{60000};
  // A page whose web process ran this long (from its first commit, whatever
  // it navigated meanwhile) counts as a first end again.
  static constexpr std::chrono::milliseconds kSteadyRun{60000};

  // A document of the window's page committed at |now|; only the first
  // commit since the process last ended starts the run.
  void page_started(Clock::time_point now);
  // The window's web process ended at |now|: how long to wait before
  // loading the page again.
  std::chrono::milliseconds process_ended(Clock::time_point now);

  // Ends counted since the count last started afresh.
  int ends() const { return ends_; }

 private:
  int ends_ = 0;
  // When the process's first document committed; none while no page runs.
  std::optional<Clock::time_point> started_;
};

}  // namespace webshell

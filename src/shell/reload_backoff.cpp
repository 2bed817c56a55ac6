#include "webshell/reload_backoff.hpp"

namespace webshell {

void ReloadBackoff::page_started(Clock::time_point now) {
  // The run is the web process's: moving to another page does not start it
  // again, or a user who moves on every half minute would never leave the
  // longest wait.
  if (!started_) started_ = now;
}

std::chrono::milliseconds ReloadBackoff::process_ended(Clock::time_point now) {
  if (started_ && now - *started_ >= kSteadyRun) ends_ = 0;
  started_.reset();
  ++ends_;
  if (ends_ == 1) return std::chrono::milliseconds{0};
  std::chrono::milliseconds wait = kFirstWait;
  for (int i = 2; i < ends_ && wait < kLongestWait; ++i) wait *= 2;
  return wait < kLongestWait ? wait : kLongestWait;
}

}  // namespace webshell

#include "webshell/reload_backoff.hpp"

namespace webshell {

void ReloadBackoff::page_started(Clock::time_point now) { started_ = now; }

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

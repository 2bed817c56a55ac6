/*
 * Keeps a running total against a fixed limit, refusing any take that would pass it and naming the
 * figures in the refusal.
 */
#include "webshell/page_budget.hpp"

#include <utility>

namespace webshell {

Budget::Budget(uint64_t limit, std::string what, std::string unit)
    : limit_(limit), what_(std::move(what)), unit_(std::move(unit)) {}

Result<void> Budget::fits(uint64_t amount) const {
  // Checking against limit_ - amount, never used_ + amount, cannot overflow. With limit 10000 and
  // 9999 used, 1 fits but 2 is refused.
  if (amount <= limit_ && used_ <= limit_ - amount) return {};
  return make_error("over the page's budget for " + what_ + ": it holds " + std::to_string(used_) +
                    unit_ + ", this needs " + std::to_string(amount) + unit_ + " more, at most " +
                    std::to_string(limit_) + unit_ + " in all");
}

Result<void> Budget::take(uint64_t amount) {
  if (auto ok = fits(amount); !ok) return ok;
  used_ += amount;
  return {};
}

// Giving back more than is held leaves zero, not a wrapped-around total.
void Budget::give(uint64_t amount) { used_ = amount > used_ ? 0 : used_ - amount; }

}  // namespace webshell

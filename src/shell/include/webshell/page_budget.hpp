// What one page may hold at once through the shell's own operations, so
// that a faulty page cannot exhaust the program. Loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "webshell/result.hpp"

namespace webshell {

// Decoded image bytes (RGBA) held by one page; an answer carrying pixels
// counts against what is left.
inline constexpr uint64_t kMaxPageImageBytes = uint64_t{256} << 20;
// Resource ids (images, menus and their items, notification-area icons).
inline constexpr uint64_t kMaxPageResources = 10000;
// Event listeners of one page.
inline constexpr uint64_t kMaxPageListeners = 1000;

// An amount held against a fixed limit.
class Budget {
 public:
  // |what| names the amount in refusals ("images", "resources" …),
  // |unit| follows the figures (" bytes" or "").
  Budget(uint64_t limit, std::string what, std::string unit = "");

  // Takes |amount| when the total stays within the limit; otherwise takes
  // nothing and returns the refusal text.
  Result<void> take(uint64_t amount);
  // Whether |amount| more would fit, with the same refusal.
  Result<void> fits(uint64_t amount) const;
  // Hands back what take() took. Never below zero.
  void give(uint64_t amount);

  uint64_t used() const { return used_; }
  uint64_t limit() const { return limit_; }

 private:
  uint64_t limit_;
  uint64_t used_ = 0;
  std::string what_, unit_;
};

struct PageBudget {
  Budget image_bytes{kMaxPageImageBytes, "images", " bytes"};
  Budget resources{kMaxPageResources, "resources"};
  Budget listeners{kMaxPageListeners, "event listeners"};
};

}  // namespace webshell

// What one call may carry as bytes beside its text. No operation takes a
// byte member larger than the largest raw image or image file, nor more in
// all than a page may hold as images. Both ends know the sizes before they
// copy anything, so larger calls are refused before any copy. Header only:
// the web-process extension uses it too.
#pragma once

#include <cstdint>
#include <string>

namespace webshell {

inline constexpr uint64_t kMaxByteMember = uint64_t{64} << 20;
inline constexpr uint64_t kMaxCallBytes = uint64_t{256} << 20;

// The refusal of a member at |pointer| of |size| bytes, or of a call of
// |size| bytes in all (|pointer| empty); empty when they may go.
inline std::string bytes_refusal(const std::string& pointer, uint64_t size) {
  const uint64_t limit = pointer.empty() ? kMaxCallBytes : kMaxByteMember;
  if (size <= limit) return {};
  return (pointer.empty() ? std::string("the bytes are too large: ")
                          : "the bytes at " + pointer + " are too large: ") +
         std::to_string(size) + " bytes, at most " + std::to_string(limit);
}

}  // namespace webshell

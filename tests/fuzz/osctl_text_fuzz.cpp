// The text helpers of OS window control on any bytes, and on the same
// bytes read as UTF-16.
#include <cstdint>
#include <string>
#include <string_view>

#include "osctl/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string clean = osctl::sanitize_utf8(bytes);
  // What sanitize_utf8 gives survives a round trip through UTF-16.
  if (osctl::utf16_to_utf8(osctl::utf8_to_utf16(clean)) != clean) __builtin_trap();
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  (void)osctl::utf16_to_utf8(units);
  (void)osctl::latin1_to_utf8(bytes);
  (void)osctl::trim_white_space(clean);
  (void)osctl::ascii_lower(bytes);
  (void)osctl::unicode_lower(clean);
  (void)osctl::ascii_iequal(clean, bytes);
  return 0;
}

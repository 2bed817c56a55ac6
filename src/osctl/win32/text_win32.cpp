// Unicode case mapping through Windows (no ICU in the cross build).
#include <windows.h>

#include "osctl/text.hpp"

namespace osctl {

std::string unicode_lower(std::string_view text) {
  const std::u16string utf16 = utf8_to_utf16(text);
  // An empty conversion returns here, so both LCMapStringEx calls below always get at least one
  // unit.
  if (utf16.empty()) return {};
  const std::wstring source(utf16.begin(), utf16.end());
  constexpr DWORD kFlags = LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING;
  const int size = static_cast<int>(source.size());
  // With no output buffer this call only measures the units needed, which can differ from the
  // source length.
  const int needed = LCMapStringEx(LOCALE_NAME_INVARIANT, kFlags, source.data(), size, nullptr, 0,
                                   nullptr, nullptr, 0);
  // When Windows cannot map, only ASCII letters are lowered, on sanitized input.
  if (needed <= 0) return ascii_lower(sanitize_utf8(text));
  std::wstring lower(static_cast<std::size_t>(needed), L'\0');
  const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, kFlags, source.data(), size,
                                    lower.data(), needed, nullptr, nullptr, 0);
  if (written <= 0) return ascii_lower(sanitize_utf8(text));
  // Only the units reported as written are converted back to UTF-8.
  return utf16_to_utf8(std::u16string(lower.begin(), lower.begin() + written));
}

}  // namespace osctl

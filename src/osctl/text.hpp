// Text helpers shared by the window rules and both desktops. Everything that
// a window reports goes through one of the decoders, so what reaches JSON is
// always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace osctl {

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// UTF-8 to UTF-16; every ill-formed sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// Bytes that should be UTF-8, made valid: each maximal ill-formed subpart
// becomes U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
// ISO 8859-1 (X11's STRING type) to UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// Unicode White_Space property.
bool is_white_space(char32_t code_point);
// The text without White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);

// Only A-Z changed to a-z.
std::string ascii_lower(std::string_view text);
// Same length and equal byte for byte, A-Z counted equal to a-z.
bool ascii_iequal(std::string_view a, std::string_view b);

// Full Unicode lower-case mapping of a text, locale independent.
// Implemented per platform (ICU on Linux, the OS on Windows).
std::string unicode_lower(std::string_view text);

}  // namespace osctl

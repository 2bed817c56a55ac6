/*
 * Converts between UTF-8, UTF-16 and Latin-1 and trims Unicode white space, turning ill-formed
 * input into U+FFFD. next_code_point is the single UTF-8 decoder. The converters, sanitize_utf8
 * and trimming all step through text with it, and previous_code_point reuses it to walk backwards.
 * append_utf8 is the matching encoder.
 */
#include "osctl/text.hpp"

#include <array>
#include <cstdint>

namespace osctl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Callers pass at most U+10FFFF. For example, U+00E9 becomes C3 A9 through the two-byte branch.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes the code point at text[i] and advances i past it. An ill-formed
// sequence gives U+FFFD and advances past its maximal subpart only, so the
// next byte starts afresh (the Unicode "best practice" for U+FFFD).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i++);
  if (b0 < 0x80) return b0;
  int more = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t c = 0;
  // C0, C1, F5 to FF and lone continuation bytes fall to the last branch and give U+FFFD after one
  // byte. E0 and F0 narrow the second byte's range to reject overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return kReplacement;
  }
  for (int k = 0; k < more; ++k) {
    if (i >= text.size()) return kReplacement;
    const std::uint8_t b = byte(i);
    // On a bad continuation byte, i is not advanced. So for E2 82 41, the first two bytes give
    // U+FFFD and 41 is decoded next as 'A'.
    if (b < lo || b > hi) return kReplacement;
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (b & 0x3F);
    ++i;
  }
  return c;
}

// The code point that ends just before text[end], and where it starts;
// ill-formed bytes count as one non-space unit each.
char32_t previous_code_point(std::string_view text, std::size_t end, std::size_t& start) {
  std::size_t s = end;
  int back = 0;
  // Steps back over at most three continuation bytes to a lead byte, then decodes forward. The
  // result counts only if decoding ends exactly at end.
  while (s > 0 && back < 4) {
    --s;
    ++back;
    if ((static_cast<std::uint8_t>(text[s]) & 0xC0) != 0x80) break;
  }
  std::size_t i = s;
  const char32_t c = next_code_point(text, i);
  if (i == end) {
    start = s;
    return c;
  }
  // For "a" followed by a stray A0, decoding from 'a' stops one byte short, so only the A0 is
  // taken, as U+FFFD.
  start = end - 1;
  return kReplacement;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (c >= 0x10000) {
      // Code points above U+FFFF are split back into a surrogate pair: U+1F600 gives D83D DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    append_utf8(out, next_code_point(bytes, i));
  }
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char b : bytes) append_utf8(out, static_cast<std::uint8_t>(b));
  return out;
}

bool is_white_space(char32_t c) {
  // The White_Space property; stable since Unicode 6.3.
  static constexpr std::array<char32_t, 9> kSingles = {0x0020, 0x0085, 0x00A0, 0x1680, 0x2028,
                                                       0x2029, 0x202F, 0x205F, 0x3000};
  // Covers tab, line feed, vertical tab, form feed and carriage return, then the spaces from
  // U+2000 to U+200A.
  if (c >= 0x0009 && c <= 0x000D) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  for (const char32_t s : kSingles) {
    if (s == c) return true;
  }
  return false;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  // The backward loop stops at begin, so an all-white-space text yields an empty view. A stray
  // byte at the end counts as non-space and stops the trimming.
  while (end > begin) {
    std::size_t start = end;
    if (!is_white_space(previous_code_point(text, end, start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Bytes above 0x7F compare exactly, so accented letters in different cases are unequal.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace osctl

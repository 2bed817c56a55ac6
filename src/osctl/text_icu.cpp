// Unicode case mapping through ICU (Linux build).
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "osctl/text.hpp"

namespace osctl {

std::string unicode_lower(std::string_view text) {
  // fromUTF8 turns ill-formed input into U+FFFD, so the result is valid.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace osctl

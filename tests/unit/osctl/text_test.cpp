/*
 * Checks the text helpers: conversion between UTF-16, UTF-8 and Latin-1, replacement of ill-formed
 * input, Unicode white space and trimming, and ASCII-only and full Unicode lower-casing.
 * Replacements show up as U+FFFD, written in the expectations as its three UTF-8 bytes.
 */
#include "osctl/text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace osctl {
namespace {

// Each surrogate without its partner becomes one replacement, whether alone, last, or in reversed
// order; a valid pair becomes one four-byte character. The embedded zero is copied, so the length
// comes from the string rather than a terminator.
TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeReplacement) {
  struct Case {
    const char* name;
    std::u16string input;
    std::string expected;
    // clang-format off
  } cases[] = {
      {"ascii", u"Notepad", "Notepad"},
      {"accents", u"\u00C9diteur", "\xC3\x89" "diteur"},
      {"pair", u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
      {"lone high", std::u16string{u'a', char16_t(0xD83D), u'b'}, "a\xEF\xBF\xBD" "b"},
      {"lone low", std::u16string{char16_t(0xDE00), u'x'}, "\xEF\xBF\xBDx"},
      {"high at end", std::u16string{u'x', char16_t(0xD800)}, "x\xEF\xBF\xBD"},
      {"reversed pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"embedded zero", std::u16string{u'a', u'\0', u'b'}, std::string("a\0b", 3)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16_to_utf8(c.input), c.expected);
  }
}

// A truncated but otherwise valid prefix collapses into one replacement, even when ASCII follows
// it. Bytes that cannot continue any valid sequence, as in the overlong, surrogate and
// out-of-range forms, each get their own replacement.
TEST(SanitizeUtf8, IllFormedSubpartsBecomeOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
    // clang-format off
  } cases[] = {
      {"valid", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80" "b", "a" + r + "b"},
      {"latin-1 byte", "caf\xE9", "caf" + r},
      {"truncated 3-byte", "\xE2\x82", r},
      {"truncated then ascii", "\xE2\x82z", r + "z"},
      {"overlong", "\xC0\xAF", r + r},
      {"surrogate encoded", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"FF byte", "\xFF", r},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_utf8(c.input), c.expected);
  }
}

// Valid text converts with the pair kept as one character; an invalid byte becomes a single U+FFFD
// unit.
TEST(Utf8ToUtf16, RoundTripsAndReplaces) {
  EXPECT_EQ(utf8_to_utf16("a\xF0\x9F\x98\x80\xC3\xA9"), u"a\U0001F600\u00E9");
  EXPECT_EQ(utf8_to_utf16("x\xFFy"), u"x\uFFFDy");
}

// Each byte maps to the code point of the same value, so bytes from 0x80 up take two UTF-8 bytes.
TEST(Latin1ToUtf8, EveryByteIsOneCodePoint) { EXPECT_EQ(latin1_to_utf8("caf\xE9"), "caf\xC3\xA9"); }

// Walks every code point and compares with ICU's White_Space property; ASSERT stops at the first
// mismatch and prints its code point in hex.
TEST(WhiteSpace, MatchesTheUnicodeProperty) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

// Only Unicode white space is removed, including next line U+0085, while a zero-width space stays.
// Trimming stops at ill-formed bytes and keeps them as they are.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"blanks", "  notepad  ", "notepad"},
      {"inner kept", " a b ", "a b"},
      {"controls", "\t\n\v\f\rx\r\n", "x"},
      {"nbsp and ideographic", "\xC2\xA0x\xE3\x80\x80", "x"},
      {"next line U+0085", "\xC2\x85x\xC2\x85", "x"},
      {"only spaces", " \xE2\x80\x83 ", ""},
      {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"ill-formed tail kept", "x \x80", "x \x80"},
      {"ill-formed head kept", "\xE2\x80 x", "\xE2\x80 x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_white_space(c.input), c.expected);
  }
}

// Only A to Z change; other bytes are left alone, so non-ASCII capitals and their small forms stay
// unequal, and equality needs the same length with no trimming.
TEST(AsciiFolding, OnlyAsciiLettersFold) {
  EXPECT_EQ(ascii_lower("NotePAD \xC3\x89"), "notepad \xC3\x89");
  EXPECT_TRUE(ascii_iequal("NOTEPAD", "notepad"));
  EXPECT_FALSE(
      ascii_iequal("\xC3\x89"
                   "DITEUR",
                   "\xC3\xA9"
                   "diteur"));
  EXPECT_FALSE(ascii_iequal(" notepad", "notepad"));
  EXPECT_FALSE(ascii_iequal("notepad", "notepa"));
}

TEST(UnicodeLower, FullMapping) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"ascii", "Report - JUNE", "report - june"},
      {"accents", "\xC3\x89TAT", "\xC3\xA9tat"},
      {"greek final sigma", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},
      {"dotted capital I", "\xC4\xB0", "i\xCC\x87"},
      {"ill-formed", "A\xFF", "a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unicode_lower(c.input), c.expected);
  }
}

}  // namespace
}  // namespace osctl

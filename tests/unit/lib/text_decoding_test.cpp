/*
 * Tests encoding_for_label, which maps an encoding label, ignoring case and surrounding
 * whitespace, to an encoding name or nothing. It also tests body_encoding, which takes the charset
 * from a Content-Type read as a MIME type and falls back to UTF-8. Finally it tests decode_text,
 * which turns bytes in a named encoding into UTF-8. A byte-order mark overrides the given
 * encoding, and bad input becomes U+FFFD rather than an error. Results are compared byte for byte.
 */
#include "text_decoding.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TextDecoding, LabelsAreTheEncodingStandards) {
  struct Case {
    const char* label;
    const char* encoding;  // nullptr: unknown
  };
  // clang-format off
  const Case cases[] = {
      {"utf-8", "UTF-8"},          {" \tUTF8\n", "UTF-8"},       {"iso-8859-1", "windows-1252"},
      {"Latin1", "windows-1252"},  {"us-ascii", "windows-1252"}, {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},  {"gb2312", "GBK"},            {"iso-2022-kr", "replacement"},
      {"utf-16", "UTF-16LE"},      {"x-user-defined", "x-user-defined"},
      {"utf-7", nullptr},          {"", nullptr},                {"utf 8", nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Traced by label, so a failure shows which label was being looked up.
    SCOPED_TRACE(c.label);
    auto got = veltora::encoding_for_label(c.label);
    // A known label must give exactly the listed name. An unknown one must give an empty optional,
    // which cannot be compared with a null pointer.
    if (c.encoding) {
      EXPECT_EQ(got.value_or("(none)"), c.encoding);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

// The first non-empty charset parameter is used. The answer is UTF-8 when the header is absent,
// has no charset, names an unknown label, or does not parse as a type/subtype with visible-ASCII
// parameters.
TEST(TextDecoding, TheCharsetComesFromTheContentTypeAsAMimeType) {
  struct Case {
    const char* name;
    std::optional<std::string> content_type;
    const char* encoding;
  };
  const Case cases[] = {
      {"no Content-Type", std::nullopt, "UTF-8"},
      {"no charset", "text/plain", "UTF-8"},
      {"plain charset", "text/plain;charset=iso-8859-1", "windows-1252"},
      {"blanks and case", "  Text/HTML ; CharSet=Shift_JIS  ", "Shift_JIS"},
      {"quoted with an escape", "text/plain; charset=\"koi8\\-r\"", "KOI8-R"},
      {"first charset wins", "text/plain; charset=latin2; charset=utf-8", "ISO-8859-2"},
      {"an empty charset is skipped", "text/plain; charset=; charset=latin2", "ISO-8859-2"},
      {"other parameters first", "application/json; q=1; charset=utf-16be", "UTF-16BE"},
      {"unknown label", "text/plain; charset=bogus", "UTF-8"},
      {"not a MIME type", "charset=latin1", "UTF-8"},
      {"blank subtype", "text/ ; charset=latin1", "UTF-8"},
      {"not visible ASCII", "text/plain; charset=latin1; x=\xC3\xA9", "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The view refers to the case's own string, which outlives the call.
    std::optional<std::string_view> value;
    if (c.content_type) value = *c.content_type;
    EXPECT_EQ(veltora::body_encoding(value), c.encoding);
  }
}

// Every case decodes successfully. A leading mark overrides the label, and invalid or truncated
// input yields U+FFFD in the counts listed.
TEST(TextDecoding, DecodesWithTheMarkOverTheLabelAndFffdForBadBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
    std::string text;
  };
  // The UTF-8 bytes of U+FFFD, used to build the expected texts.
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"valid UTF-8 as it is", "h\xC3\xA9", "UTF-8", "h\xC3\xA9"},
      {"UTF-8 mark removed", "\xEF\xBB\xBFhi", "UTF-8", "hi"},
      {"UTF-8 mark over a label", "\xEF\xBB\xBF\xC3\xA9", "windows-1252", "\xC3\xA9"},
      {"UTF-16LE mark over a UTF-8 label", std::string("\xFF\xFEh\0i\0", 6), "UTF-8", "hi"},
      {"UTF-16BE mark", std::string("\xFE\xFF\0h\0\xE9", 6), "UTF-8", "h\xC3\xA9"},
      {"UTF-16LE by label, surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), "UTF-16LE",
       "\xF0\x9F\x98\x80"},
      {"lone surrogate", std::string("\x00\xD8h\0", 4), "UTF-16LE", fffd + "h"},
      {"odd UTF-16 byte at the end", std::string("h\0i", 3), "UTF-16LE", "h" + fffd},
      {"one FFFD per maximal subpart",
       "a\xF0\x9F\x98"
       "b\xED\xA0\x80",
       "UTF-8", "a" + fffd + "b" + fffd + fffd + fffd},
      {"overlong form", "\xC0\xAF", "UTF-8", fffd + fffd},
      {"truncated at the end", "ok\xE2\x82", "UTF-8", "ok" + fffd},
      {"windows-1252 upper half", "\xE9\x80\x81", "windows-1252", "\xC3\xA9\xE2\x82\xAC\xC2\x81"},
      {"unmapped single byte", "\xA5", "ISO-8859-3", fffd},
      {"ISO-8859-16", "\xA4\xAA\xE9", "ISO-8859-16", "\xE2\x82\xAC\xC8\x98\xC3\xA9"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", "Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"gb18030 four-byte form", "\x81\x30\x81\x30", "gb18030", "\xC2\x80"},
      {"replacement", "anything", "replacement", fffd},
      {"replacement of nothing", "", "replacement", ""},
      {"x-user-defined", "a\x80\xFF", "x-user-defined", "a\xEF\x9E\x80\xEF\x9F\xBF"},
      {"empty", "", "UTF-8", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = veltora::decode_text(c.bytes, c.encoding);
    // Decoding is expected never to fail, and if it does the error message is printed.
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, c.text);
  }
}

// Where the Unicode library's converters, which the relay once used, part
// from the Encoding Standard's decoders (and, last, where WebKit's own
// decoders do).
TEST(TextDecoding, LegacyEncodingsDecodeAsTheEncodingStandardSays) {
  // Each case gives an encoding, the input bytes, and the expected UTF-8 text.
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string text;  // UTF-8; "\uFFFD" for an error
  };
  const Case cases[] = {
      // ASCII bytes decode to themselves.
      {"IBM866", "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
      {"Shift_JIS", "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
      {"KOI8-U", "\xAE\xBE", "\u045E\u040E"},
      {"windows-874", "\xDB\xDC\xDD\xDE\xFC\xFD\xFE\xFF",
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"windows-1253", "\xAA", "\uFFFD"},
      {"windows-1255", "\xCA", "\u05BA"},
      // An ASCII byte after an invalid lead is itself again.
      {"Shift_JIS", "\x82\x40", "\uFFFD@"},
      {"EUC-KR", "\x81\x40", "\uFFFD@"},
      {"Big5", "\x85\x40", "\uFFFD@"},
      {"ISO-2022-JP", "\x1B\x24", "\uFFFD$"},
      // An invalid second byte of Big5 is not a new lead.
      {"Big5", "\x81\xA1\x87\xA4", "\uFFFD\u9F97"},
      {"GBK", "\x80", "\u20AC"},
      {"gb18030", "\x80\xA3\xA0", "\u20AC\u3000"},
      {"EUC-JP", "\x80\x90\xA0", "\uFFFD\uFFFD\uFFFD"},
      {"EUC-KR", "\x80\xFF\xC9\xA1", "\uFFFD\uFFFD\uFFFD"},
      {"Big5", "\x87\xA4\x88\x40", "\u9F97\u31C0"},
      // A line feed in two-byte mode is an error.
      {"ISO-2022-JP", "\x1B\x24\x42\x0A", "\uFFFD"},
      // An invalid four-byte sequence is one error; the ranges end at
      // U+FFFF and U+10FFFF.
      {"gb18030", "\x84\x31\xA9\x30", "\uFFFD"},
      {"gb18030", "\x84\x31\xA4\x39\xE3\x32\x9A\x35", "\uFFFF\U0010FFFF"},
      // The byte that breaks an escape sequence is decoded again.
      {"ISO-2022-JP", "\x1B\x24\x80", "\uFFFD$\uFFFD"},
      // A failed JIS X 0212 sequence leaves JIS X 0208 in force.
      {"EUC-JP", "\x8F\xA1\x28\xA1\xA1", "\uFFFD(\u3000"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the raw input, so the trace shows readable bytes.
    SCOPED_TRACE(std::string(c.encoding) + " " + testing::PrintToString(c.bytes));
    auto text = veltora::decode_text(c.bytes, c.encoding);
    ASSERT_TRUE(text.ok()) << text.error().message;
    // Printed forms are compared so that a mismatch shows escaped bytes rather than raw, possibly
    // unprintable text.
    EXPECT_EQ(testing::PrintToString(*text), testing::PrintToString(c.text));
  }
}

}  // namespace

/*
 * Turns an HTTP response body into UTF-8 text following the Encoding Standard. body_encoding reads
 * the charset parameter out of a Content-Type value and maps it through the label table to an
 * encoding name, falling back to UTF-8. decode_text then lets a byte-order mark override that
 * name, returns well-formed UTF-8 as it is, and otherwise hands the bytes to decode_with, which
 * picks one decoder object. Each decoder is a function object driven by run: it is fed one byte at
 * a time from a Queue, may push bytes back into that Queue to have them read again, and appends
 * code points or U+FFFD to an Output.
 */
#include "text_decoding.hpp"

#include "http_text.hpp"

#include "encoding_tables.hpp"

#include <cassert>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

namespace veltora {
namespace {

// One row of the label table: a label as it reads once trimmed and lower-cased, and the encoding
// name it selects. The encoding names are the strings decode_with and decode_text compare against,
// so a new row must use one of those names exactly.
struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The Encoding Standard's label table.
// clang-format off
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"}, {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"}, {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"}, {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"}, {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"}, {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"}, {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"}, {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"}, {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"}, {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"}, {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"}, {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"}, {"l1", "windows-1252"}, {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"}, {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"}, {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"}, {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"},
    {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"}, {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"}, {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"}, {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"}, {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"}, {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};
// clang-format on

bool ascii_whitespace(char c) {
  // Includes form feed and is used to trim labels; http_whitespace below, which leaves out form
  // feed, trims Content-Type values and their parts.
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool http_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Encodes one value as 1 to 4 bytes chosen by its range: U+00E9 gives 0xC3 0xA9 (0xE9 >> 6 = 3,
// 0xE9 & 0x3F = 0x29), and U+20AC gives 0xE2 0x82 0xAC. Callers pass values no higher than
// U+10FFFF; no check is made here.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Well-formed UTF-8 as the standard defines it: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
  // Walks the string one sequence at a time and stops at the first bad byte; ASCII bytes advance
  // one position each.
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // need is the count of continuation bytes the lead announces. lo and hi bound only the second
    // byte: they stay 0x80..0xBF unless the lead narrows them. Leads 0x80..0xC1 and 0xF5..0xFF can
    // never start a sequence and fail at once.
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // E0 followed by 80..9F would be an overlong three-byte form, and ED followed by A0..BF
      // would encode U+D800..U+DFFF.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      // F0 followed by 80..8F would be overlong, and F4 followed by 90 or more would lie past
      // U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The lead must be followed by at least need bytes. With the lead as the last byte and need 1,
    // n - i is 1 and the check fails, so a sequence cut off by the end is rejected.
    if (n - i <= need) return false;
    auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return false;
    for (size_t k = 2; k <= need; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if (c < 0x80 || c > 0xBF) return false;
    }
    i += need + 1;
  }
  return true;
}

// The decoders below follow the Encoding Standard's algorithms step by
// step: each takes one byte of the queue (or kEnd) and may put bytes back
// in front of it, emit code points or an error (U+FFFD), and answers false
// once it is finished.

constexpr int kEnd = -1;  // end-of-queue

// The body with the bytes a decoder put back in front of it.
class Queue {
 public:
  // Holds a view, so the body must outlive the Queue; run keeps both within one call.
  explicit Queue(std::string_view bytes) : bytes_(bytes) {}

  // Put-back bytes come first, the last one pushed read first, then the body in order, then kEnd
  // on every further read. kEnd itself can be put back, so a decoder sees the end again after
  // handling it.
  int read() {
    if (back_count_ > 0) return back_[--back_count_];
    if (next_ < bytes_.size()) return static_cast<unsigned char>(bytes_[next_++]);
    return kEnd;
  }

  // Puts |items| back, in this order, in front of what is left.
  void prepend(std::initializer_list<int> items) {
    // Pushes from the last item to the first so that the first item ends on top: after prepend({a,
    // b}), reads give a, then b, then the rest.
    for (auto it = items.end(); it != items.begin();) {
      assert(back_count_ < std::size(back_));
      back_[back_count_++] = *--it;
    }
  }

 private:
  std::string_view bytes_;
  size_t next_ = 0;
  // A stack: the last one put back is read first. No decoder puts back
  // more than three bytes at a time, each of them read before.
  int back_[8] = {};
  size_t back_count_ = 0;
};

class Output {
 public:
  // The hint only reserves space; the text grows past it when needed.
  explicit Output(size_t size_hint) { text_.reserve(size_hint); }
  void code_point(char32_t c) { append_utf8(text_, c); }
  void error() { text_ += "\xEF\xBF\xBD"; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// Inclusive at both ends. kEnd (-1) lies outside every range tested here.
bool in(int byte, int low, int high) { return byte >= low && byte <= high; }
bool ascii(int byte) { return in(byte, 0x00, 0x7F); }

// An index table by its file's name; empty when there is none.
std::span<const char32_t> index_named(std::string_view name) {
  // Linear search by name over encoding_tables::indexes(). An empty span makes every code_point_at
  // lookup return 0, so a decoder whose table is missing turns each byte that needs the table into
  // U+FFFD instead of failing.
  for (const auto& index : encoding_tables::indexes())
    if (index.name == name) return index.code_points;
  return {};
}

// The index code point for |pointer|; 0 (null) when the index has none.
char32_t code_point_at(std::span<const char32_t> index, size_t pointer) {
  // A pointer past the end of the table counts as unmapped, like a 0 entry, so a computed pointer
  // never reads outside the span.
  return pointer < index.size() ? index[pointer] : 0;
}

// End of the queue for a decoder that may hold a lead byte: an error if
// it does, else finished.
bool end_with_lead(int& lead, Output& out) {
  // When a lead is pending, the error is emitted and true keeps run going. The next read is kEnd
  // again, now with lead cleared, and that call returns false.
  if (lead == 0) return false;
  lead = 0;
  out.error();
  return true;
}

// A lead and the byte after it came to |c|; when that is null, the byte
// is read again if it is ASCII.
bool pair_result(char32_t c, int byte, Queue& queue, Output& out) {
  // An ASCII trail is put back so it decodes on its own. In Shift_JIS, 0x81 followed by 0x0A has
  // no pointer, so the output is U+FFFD and then a newline. A non-ASCII trail is consumed together
  // with the lead in the one U+FFFD.
  if (c) {
    out.code_point(c);
  } else {
    if (ascii(byte)) queue.prepend({byte});
    out.error();
  }
  return true;
}

template <class Decoder>
std::string run(std::string_view bytes, Decoder decoder) {
  Queue queue(bytes);
  // Sized for 1.5 output bytes per input byte, which covers two-byte pairs that become three UTF-8
  // bytes. The string grows past this when needed: for example, windows-1252 byte 0x80 becomes the
  // three bytes of U+20AC.
  Output out(bytes.size() + bytes.size() / 2);
  while (decoder(queue.read(), queue, out)) {
  }
  return out.take();
}

// UTF-8 for bodies that are not well-formed: one U+FFFD per maximal
// subpart.
struct Utf8Decoder {
  // code_point gathers 6 bits per continuation byte. needed and seen count the continuation bytes
  // expected and taken. lower and upper bound the next byte, and they are narrowed only for the
  // first continuation byte after E0, ED, F0 or F4.
  char32_t code_point = 0;
  int needed = 0, seen = 0, lower = 0x80, upper = 0xBF;

  bool operator()(int byte, Queue& queue, Output& out) {
    // At the end, an unfinished sequence gives one U+FFFD for all its bytes, and the next call,
    // with nothing pending, returns false.
    if (byte == kEnd) {
      if (needed == 0) return false;
      needed = 0;
      out.error();
      return true;
    }
    // A lead byte keeps its payload bits: 5 of a two-byte lead, 4 of a three-byte lead, 3 of a
    // four-byte lead.
    if (needed == 0) {
      if (ascii(byte)) {
        out.code_point(static_cast<char32_t>(byte));
      } else if (in(byte, 0xC2, 0xDF)) {
        needed = 1;
        code_point = byte & 0x1F;
      } else if (in(byte, 0xE0, 0xEF)) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        code_point = byte & 0xF;
      } else if (in(byte, 0xF0, 0xF4)) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = byte & 0x7;
      } else {
        // 0x80..0xC1 and 0xF5..0xFF cannot start a sequence, so each gives its own U+FFFD.
        out.error();
      }
      return true;
    }
    // A byte out of range ends the partial sequence with one U+FFFD and is read again as a
    // possible lead. This gives one U+FFFD per maximal subpart: E1 80 41 decodes to U+FFFD and
    // then 'A'.
    if (!in(byte, lower, upper)) {
      code_point = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      queue.prepend({byte});
      out.error();
      return true;
    }
    // The narrowed range applies only to the first continuation byte.
    lower = 0x80;
    upper = 0xBF;
    // For C3 A9: (0x03 << 6) | 0x29 = 0xE9.
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++seen != needed) return true;
    out.code_point(code_point);
    code_point = 0;
    needed = seen = 0;
    return true;
  }
};

// lead_byte holds the first byte of a code unit, and lead_surrogate holds a high surrogate waiting
// for its low half. -1 marks each as empty, because 0 is a real byte value.
struct Utf16Decoder {
  bool big_endian;
  int lead_byte = -1;
  int lead_surrogate = -1;

  bool operator()(int byte, Queue& queue, Output& out) {
    if (byte == kEnd) {
      // An odd final byte, a high surrogate left unpaired at the end, or both together give a
      // single U+FFFD.
      if (lead_byte < 0 && lead_surrogate < 0) return false;
      lead_byte = lead_surrogate = -1;
      out.error();
      return true;
    }
    if (lead_byte < 0) {
      lead_byte = byte;
      return true;
    }
    // Two bytes form one unit in the chosen order: little-endian 3D D8 gives 0xD83D.
    const int unit = big_endian ? (lead_byte << 8) + byte : (byte << 8) + lead_byte;
    lead_byte = -1;
    if (lead_surrogate >= 0) {
      const int lead = lead_surrogate;
      lead_surrogate = -1;
      if (in(unit, 0xDC00, 0xDFFF)) {
        // For D83D followed by DE00: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        out.code_point(static_cast<char32_t>(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00)));
        return true;
      }
      // A high surrogate not followed by a low one gives U+FFFD, and the unit's two bytes go back
      // in stream order to be decoded afresh. Little-endian 3D D8 41 00 yields U+FFFD and then
      // 'A'.
      const int high = unit >> 8, low = unit & 0xFF;
      queue.prepend(big_endian ? std::initializer_list<int>{high, low}
                               : std::initializer_list<int>{low, high});
      out.error();
      return true;
    }
    if (in(unit, 0xD800, 0xDBFF)) {
      lead_surrogate = unit;
    } else if (in(unit, 0xDC00, 0xDFFF)) {
      // A low surrogate with no high one before it.
      out.error();
    } else {
      out.code_point(static_cast<char32_t>(unit));
    }
    return true;
  }
};

struct SingleByteDecoder {
  std::span<const char32_t> index;

  // Bytes 0x80..0xFF look up the index at byte - 0x80, and an unmapped entry gives U+FFFD. Nothing
  // is ever pending, so the end finishes at once.
  bool operator()(int byte, Queue&, Output& out) {
    if (byte == kEnd) return false;
    if (ascii(byte)) {
      out.code_point(static_cast<char32_t>(byte));
    } else if (char32_t c = code_point_at(index, static_cast<size_t>(byte - 0x80))) {
      out.code_point(c);
    } else {
      out.error();
    }
    return true;
  }
};

struct UserDefinedDecoder {
  bool operator()(int byte, Queue&, Output& out) {
    if (byte == kEnd) return false;
    // Non-ASCII bytes map into the private-use range: 0x80 gives U+F780 and 0xFF gives U+F7FF.
    out.code_point(static_cast<char32_t>(ascii(byte) ? byte : 0xF780 + byte - 0x80));
    return true;
  }
};

// The index gb18030 ranges code point of a four-byte pointer; 0 for none.
char32_t gb18030_ranges_code_point(uint32_t pointer) {
  // Pointers from 39420 to 188999, and those above 1237575, have no code point, and 7457 is mapped
  // directly. Any other pointer takes the last range starting at or below it and adds the distance
  // from that start, so a pointer 5 past a range's start gives that range's code point plus 5.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  const auto ranges = encoding_tables::gb18030_ranges();
  const encoding_tables::Range* last = nullptr;
  for (const auto& range : ranges) {  // ascending: the last not above pointer
    if (range.pointer > pointer) break;
    last = &range;
  }
  // A pointer below the first range's start has no code point.
  if (!last) return 0;
  return last->code_point + (pointer - last->pointer);
}

// gb18030; GBK decodes with it too.
struct Gb18030Decoder {
  // first, second and third are the bytes of a pending sequence, 0 when unset. A four-byte
  // sequence runs: lead 81..FE, digit 30..39, byte 81..FE, digit 30..39.
  std::span<const char32_t> index = index_named("gb18030");
  int first = 0, second = 0, third = 0;

  bool operator()(int byte, Queue& queue, Output& out) {
    if (byte == kEnd) {
      // Any pending part of a sequence at the end gives one U+FFFD.
      if (first == 0 && second == 0 && third == 0) return false;
      first = second = third = 0;
      out.error();
      return true;
    }
    if (third != 0) {
      if (!in(byte, 0x30, 0x39)) {
        // When the third byte is not followed by a digit, only the lead is dropped, with one
        // U+FFFD; the second byte, the third byte and this byte go back to be read again.
        queue.prepend({second, third, byte});
        first = second = third = 0;
        out.error();
        return true;
      }
      // Each byte is a digit of a mixed-radix number with radices 126, 10, 126 and 10: 81 30 81 30
      // is pointer 0, 81 30 81 31 is 1, and 82 30 81 30 is 12600.
      const auto pointer =
          static_cast<uint32_t>(((first - 0x81) * 10 * 126 * 10) + ((second - 0x30) * 10 * 126) +
                                ((third - 0x81) * 10) + byte - 0x30);
      first = second = third = 0;
      if (char32_t c = gb18030_ranges_code_point(pointer)) {
        out.code_point(c);
      } else {
        out.error();
      }
      return true;
    }
    if (second != 0) {
      if (in(byte, 0x81, 0xFE)) {
        third = byte;
        return true;
      }
      // When a digit is not followed by 81..FE, both bytes go back and the lead alone becomes
      // U+FFFD.
      queue.prepend({second, byte});
      first = second = 0;
      out.error();
      return true;
    }
    if (first != 0) {
      if (in(byte, 0x30, 0x39)) {
        second = byte;
        return true;
      }
      const int lead = first;
      first = 0;
      char32_t c = 0;
      // Two-byte trails skip 0x7F, hence offset 0x41 above it: 81 40 is pointer 0, 81 80 is 63,
      // and 82 40 is 190.
      if (in(byte, 0x40, 0x7E) || in(byte, 0x80, 0xFE)) {
        const int offset = byte < 0x7F ? 0x40 : 0x41;
        c = code_point_at(index, static_cast<size_t>((lead - 0x81) * 190 + (byte - offset)));
      }
      return pair_result(c, byte, queue, out);
    }
    if (ascii(byte)) {
      out.code_point(static_cast<char32_t>(byte));
    } else if (byte == 0x80) {
      // A lone 0x80 decodes to the euro sign.
      out.code_point(0x20AC);
    } else if (in(byte, 0x81, 0xFE)) {
      first = byte;
    } else {
      // 0xFF never starts a sequence.
      out.error();
    }
    return true;
  }
};

struct Big5Decoder {
  std::span<const char32_t> index = index_named("big5");
  int lead = 0;

  bool operator()(int byte, Queue& queue, Output& out) {
    if (byte == kEnd) return end_with_lead(lead, out);
    if (lead != 0) {
      const int l = lead;
      lead = 0;
      int pointer = -1;
      // Trails 40..7E and A1..FE form one run of 157: 81 40 is pointer 0, 81 7E is 62, and 81 A1
      // is 63. A trail outside these leaves pointer at -1.
      if (in(byte, 0x40, 0x7E) || in(byte, 0xA1, 0xFE)) {
        const int offset = byte < 0x7F ? 0x40 : 0x62;
        pointer = (l - 0x81) * 157 + (byte - offset);
      }
      // Four pointers decode to a letter and a combining mark.
      switch (pointer) {
        // Lead 0x88 with trail 0x62 gives 7 * 157 + 34 = 1133. These four are checked before the
        // index, which holds only one code point per pointer.
        case 1133: return two(out, 0x00CA, 0x0304);
        case 1135: return two(out, 0x00CA, 0x030C);
        case 1164: return two(out, 0x00EA, 0x0304);
        case 1166: return two(out, 0x00EA, 0x030C);
        default: break;
      }
      // A pointer of -1 becomes 0, the same as an unmapped entry.
      const char32_t c = pointer < 0 ? 0 : code_point_at(index, static_cast<size_t>(pointer));
      return pair_result(c, byte, queue, out);
    }
    if (ascii(byte)) {
      out.code_point(static_cast<char32_t>(byte));
    } else if (in(byte, 0x81, 0xFE)) {
      lead = byte;
    } else {
      out.error();
    }
    return true;
  }

  static bool two(Output& out, char32_t a, char32_t b) {
    out.code_point(a);
    out.code_point(b);
    return true;
  }
};

struct EucJpDecoder {
  // use_jis0212 is set by a 0x8F prefix and applies only to the pair that follows it.
  std::span<const char32_t> jis0208 = index_named("jis0208");
  std::span<const char32_t> jis0212 = index_named("jis0212");
  bool use_jis0212 = false;
  int lead = 0;

  bool operator()(int byte, Queue& queue, Output& out) {
    if (byte == kEnd) return end_with_lead(lead, out);
    // 0x8E followed by A1..DF is a halfwidth katakana: 8E A1 gives U+FF61.
    if (lead == 0x8E && in(byte, 0xA1, 0xDF)) {
      lead = 0;
      out.code_point(static_cast<char32_t>(0xFF61 - 0xA1 + byte));
      return true;
    }
    // After 0x8F, a byte in A1..FE becomes the lead of a pair looked up in jis0212 instead of
    // jis0208, so 8F A1 A1 uses pointer 0 of jis0212.
    if (lead == 0x8F && in(byte, 0xA1, 0xFE)) {
      use_jis0212 = true;
      lead = byte;
      return true;
    }
    if (lead != 0) {
      const int l = lead;
      lead = 0;
      char32_t c = 0;
      // The pointer is (lead - 0xA1) * 94 + trail - 0xA1, so A1 A1 is 0 and A2 A1 is 94. A lead of
      // 8E or 8F whose next byte failed the tests above arrives here with no code point.
      if (in(l, 0xA1, 0xFE) && in(byte, 0xA1, 0xFE))
        c = code_point_at(use_jis0212 ? jis0212 : jis0208,
                          static_cast<size_t>((l - 0xA1) * 94 + byte - 0xA1));
      use_jis0212 = false;
      return pair_result(c, byte, queue, out);
    }
    if (ascii(byte)) {
      out.code_point(static_cast<char32_t>(byte));
    } else if (byte == 0x8E || byte == 0x8F || in(byte, 0xA1, 0xFE)) {
      lead = byte;
    } else {
      out.error();
    }
    return true;
  }
};

struct Iso2022JpDecoder {
  // The first four states say how plain bytes are read; kEscapeStart and kEscape are inside an
  // escape sequence. output_state is the mode the last valid escape selected, and it is restored
  // when an escape proves invalid. output is true right after a valid escape, until a byte is read
  // in a plain state or an escape fails.
  enum class State { kAscii, kRoman, kKatakana, kLeadByte, kTrailByte, kEscapeStart, kEscape };
  std::span<const char32_t> jis0208 = index_named("jis0208");
  State state = State::kAscii;
  State output_state = State::kAscii;
  int lead = 0;
  bool output = false;

  bool operator()(int byte, Queue& queue, Output& out) {
    switch (state) {
      case State::kAscii:
      case State::kRoman:
      case State::kKatakana:
      case State::kLeadByte:
        // ESC is tested first so that it starts an escape from any plain state.
        if (byte == 0x1B) {
          state = State::kEscapeStart;
          return true;
        }
        if (byte == kEnd) return false;
        output = false;
        // 0x0E and 0x0F are errors even in the ASCII and Roman modes.
        if (state == State::kAscii && ascii(byte) && byte != 0x0E && byte != 0x0F) {
          out.code_point(static_cast<char32_t>(byte));
        } else if (state == State::kRoman && byte == 0x5C) {
          // In Roman mode, 0x5C is the yen sign and 0x7E the overline; other ASCII bytes stay as
          // they are.
          out.code_point(0x00A5);
        } else if (state == State::kRoman && byte == 0x7E) {
          out.code_point(0x203E);
        } else if (state == State::kRoman && ascii(byte) && byte != 0x0E && byte != 0x0F) {
          out.code_point(static_cast<char32_t>(byte));
        } else if (state == State::kKatakana && in(byte, 0x21, 0x5F)) {
          // In katakana mode, 0x21 gives U+FF61 and 0x5F gives U+FF9F.
          out.code_point(static_cast<char32_t>(0xFF61 - 0x21 + byte));
        } else if (state == State::kLeadByte && in(byte, 0x21, 0x7E)) {
          lead = byte;
          state = State::kTrailByte;
        } else {
          out.error();
        }
        return true;
      case State::kTrailByte:
        // ESC in place of a trail drops the lead with one U+FFFD and starts an escape.
        if (byte == 0x1B) {
          state = State::kEscapeStart;
          out.error();
          return true;
        }
        // Whatever the trail is, the next byte is read as a lead. The pointer is (lead - 0x21) *
        // 94 + trail - 0x21, so 21 21 is 0.
        state = State::kLeadByte;
        if (in(byte, 0x21, 0x7E)) {
          const auto pointer = static_cast<size_t>((lead - 0x21) * 94 + byte - 0x21);
          if (char32_t c = code_point_at(jis0208, pointer)) {
            out.code_point(c);
            return true;
          }
        } else if (byte == kEnd) {
          // kEnd goes back so that, after this U+FFFD, the kLeadByte state reads it and finishes.
          queue.prepend({byte});
        }
        out.error();
        return true;
      case State::kEscapeStart:
        // ESC $ and ESC ( are the only starts that can continue.
        if (byte == 0x24 || byte == 0x28) {
          lead = byte;
          state = State::kEscape;
          return true;
        }
        // Not an escape: one U+FFFD for the ESC, and the byte goes back to be read in the earlier
        // mode.
        queue.prepend({byte});
        output = false;
        state = output_state;
        out.error();
        return true;
      case State::kEscape: {
        const int l = lead;
        lead = 0;
        std::optional<State> next;
        if (l == 0x28 && byte == 0x42) next = State::kAscii;
        if (l == 0x28 && byte == 0x4A) next = State::kRoman;
        if (l == 0x28 && byte == 0x49) next = State::kKatakana;
        if (l == 0x24 && (byte == 0x40 || byte == 0x42)) next = State::kLeadByte;
        if (next) {
          state = output_state = *next;
          // Two escape sequences in a row are an error.
          const bool had_output = output;
          output = true;
          if (had_output) out.error();
          return true;
        }
        // An unknown final byte sends both bytes after ESC back, so ESC ( Z gives U+FFFD and then
        // '(' and 'Z' in the earlier mode.
        queue.prepend({l, byte});
        output = false;
        state = output_state;
        out.error();
        return true;
      }
    }
    return false;
  }
};

struct ShiftJisDecoder {
  std::span<const char32_t> jis0208 = index_named("jis0208");
  int lead = 0;

  bool operator()(int byte, Queue& queue, Output& out) {
    if (byte == kEnd) return end_with_lead(lead, out);
    if (lead != 0) {
      const int l = lead;
      lead = 0;
      int pointer = -1;
      // Trails 40..7E and 80..FC skip 0x7F, and leads 81..9F and E0..FC join up through offsets
      // 0x81 and 0xC1. 81 40 is pointer 0, 9F FC is 5827, and E0 40 is (0xE0 - 0xC1) * 188 = 5828.
      if (in(byte, 0x40, 0x7E) || in(byte, 0x80, 0xFC)) {
        const int offset = byte < 0x7F ? 0x40 : 0x41;
        const int lead_offset = l < 0xA0 ? 0x81 : 0xC1;
        pointer = (l - lead_offset) * 188 + byte - offset;
      }
      // The user-defined area.
      if (in(pointer, 8836, 10715)) {
        out.code_point(static_cast<char32_t>(0xE000 - 8836 + pointer));
        return true;
      }
      const char32_t c = pointer < 0 ? 0 : code_point_at(jis0208, static_cast<size_t>(pointer));
      return pair_result(c, byte, queue, out);
    }
    // 0x80 passes through as U+0080.
    if (ascii(byte) || byte == 0x80) {
      out.code_point(static_cast<char32_t>(byte));
    } else if (in(byte, 0xA1, 0xDF)) {
      // Single bytes A1..DF are halfwidth katakana, with A1 giving U+FF61.
      out.code_point(static_cast<char32_t>(0xFF61 - 0xA1 + byte));
    } else if (in(byte, 0x81, 0x9F) || in(byte, 0xE0, 0xFC)) {
      lead = byte;
    } else {
      out.error();
    }
    return true;
  }
};

struct EucKrDecoder {
  std::span<const char32_t> index = index_named("euc-kr");
  int lead = 0;

  bool operator()(int byte, Queue& queue, Output& out) {
    if (byte == kEnd) return end_with_lead(lead, out);
    if (lead != 0) {
      const int l = lead;
      lead = 0;
      char32_t c = 0;
      // Trails are 41..FE, 190 per lead: 81 41 is pointer 0 and 82 41 is 190.
      if (in(byte, 0x41, 0xFE))
        c = code_point_at(index, static_cast<size_t>((l - 0x81) * 190 + (byte - 0x41)));
      return pair_result(c, byte, queue, out);
    }
    if (ascii(byte)) {
      out.code_point(static_cast<char32_t>(byte));
    } else if (in(byte, 0x81, 0xFE)) {
      lead = byte;
    } else {
      out.error();
    }
    return true;
  }
};

// The index of each single-byte encoding, by the standard's name.
// clang-format off
constexpr std::pair<std::string_view, std::string_view> kSingleByte[] = {
    {"IBM866", "ibm866"}, {"ISO-8859-2", "iso-8859-2"}, {"ISO-8859-3", "iso-8859-3"},
    {"ISO-8859-4", "iso-8859-4"}, {"ISO-8859-5", "iso-8859-5"}, {"ISO-8859-6", "iso-8859-6"},
    {"ISO-8859-7", "iso-8859-7"}, {"ISO-8859-8", "iso-8859-8"}, {"ISO-8859-8-I", "iso-8859-8"},
    {"ISO-8859-10", "iso-8859-10"}, {"ISO-8859-13", "iso-8859-13"},
    {"ISO-8859-14", "iso-8859-14"}, {"ISO-8859-15", "iso-8859-15"},
    {"ISO-8859-16", "iso-8859-16"}, {"KOI8-R", "koi8-r"}, {"KOI8-U", "koi8-u"},
    {"macintosh", "macintosh"}, {"windows-874", "windows-874"},
    {"windows-1250", "windows-1250"}, {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"}, {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"}, {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"}, {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"}, {"x-mac-cyrillic", "x-mac-cyrillic"},
};
// clang-format on

std::optional<std::string> decode_with(std::string_view bytes, std::string_view encoding) {
  // Names are compared exactly, with the case the label table gives them. The result is empty only
  // for a name with no decoder here, and decode_text turns that into an error.
  if (encoding == "UTF-8") return run(bytes, Utf8Decoder{});
  if (encoding == "UTF-16BE") return run(bytes, Utf16Decoder{true});
  if (encoding == "UTF-16LE") return run(bytes, Utf16Decoder{false});
  if (encoding == "GBK" || encoding == "gb18030") return run(bytes, Gb18030Decoder{});
  if (encoding == "Big5") return run(bytes, Big5Decoder{});
  if (encoding == "EUC-JP") return run(bytes, EucJpDecoder{});
  if (encoding == "ISO-2022-JP") return run(bytes, Iso2022JpDecoder{});
  if (encoding == "Shift_JIS") return run(bytes, ShiftJisDecoder{});
  if (encoding == "EUC-KR") return run(bytes, EucKrDecoder{});
  if (encoding == "x-user-defined") return run(bytes, UserDefinedDecoder{});
  // ISO-8859-8-I shares the ISO-8859-8 index, so the two decode alike.
  for (auto [name, index] : kSingleByte)
    if (name == encoding) return run(bytes, SingleByteDecoder{index_named(index)});
  return std::nullopt;
}
}  // namespace

// Trims ASCII whitespace, lower-cases, then scans kLabels in order: " UTF8\n" becomes "utf8" and
// gives "UTF-8", and "latin1" gives "windows-1252". The returned view points into the static
// table, so it stays valid for the life of the program.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  while (!label.empty() && ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && ascii_whitespace(label.back())) label.remove_suffix(1);
  const std::string key = ascii_lower(label);
  for (const Label& l : kLabels)
    if (l.label == key) return l.encoding;
  return std::nullopt;
}

std::optional<std::string> content_type_charset(std::string_view s) {
  // The MIME Sniffing Standard's "parse a MIME type", keeping only charset.
  while (!s.empty() && http_whitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && http_whitespace(s.back())) s.remove_suffix(1);
  // The type before '/' and the subtype up to the first ';' must both be tokens, or the whole
  // value yields no charset: "text" alone and "text/ html" both give none.
  size_t p = s.find('/');
  if (p == std::string_view::npos || !is_http_token(s.substr(0, p))) return std::nullopt;
  ++p;
  size_t end = s.find(';', p);
  std::string_view subtype = s.substr(p, end == std::string_view::npos ? s.npos : end - p);
  while (!subtype.empty() && http_whitespace(subtype.back())) subtype.remove_suffix(1);
  if (!is_http_token(subtype)) return std::nullopt;
  p = end == std::string_view::npos ? s.size() : end;

  // Each pass starts on a ';' and reads one parameter. Leading whitespace is skipped, the name
  // runs to ';' or '=' and is lower-cased without trimming, and a name with no '=' is passed over.
  // Text before the first ';' beyond the subtype is therefore never read as a parameter.
  while (p < s.size()) {
    ++p;  // the ';'
    while (p < s.size() && http_whitespace(s[p])) ++p;
    size_t name_end = p;
    while (name_end < s.size() && s[name_end] != ';' && s[name_end] != '=') ++name_end;
    std::string name = ascii_lower(s.substr(p, name_end - p));
    p = name_end;
    if (p < s.size() && s[p] == ';') continue;
    if (p >= s.size()) break;
    ++p;  // the '='
    std::string value;
    // Quoted value: a backslash takes the next character as it is, a quote ends the value, and
    // whatever follows up to the next ';' is dropped. charset="ut\f-8"x gives utf-8.
    if (p < s.size() && s[p] == '"') {
      ++p;
      while (p < s.size()) {
        char c = s[p++];
        if (c == '"') break;
        if (c == '\\') {
          if (p >= s.size()) {
            // A backslash as the last character is kept in the value.
            value += '\\';
            break;
          }
          c = s[p++];
        }
        value += c;
      }
      while (p < s.size() && s[p] != ';') ++p;
    } else {
      // Unquoted value: it runs to the next ';' with trailing whitespace trimmed. An empty one is
      // skipped, so "charset=;charset=utf-8" gives utf-8.
      size_t value_end = s.find(';', p);
      if (value_end == std::string_view::npos) value_end = s.size();
      std::string_view raw = s.substr(p, value_end - p);
      while (!raw.empty() && http_whitespace(raw.back())) raw.remove_suffix(1);
      p = value_end;
      if (raw.empty()) continue;
      value = raw;
    }
    // The first charset parameter counts; later ones are ignored.
    if (name == "charset") return value;
  }
  return std::nullopt;
}

// Every unusable case falls back to UTF-8: no header, no charset, or a label outside the table.
// "text/html; charset=ISO-8859-1" gives windows-1252.
std::string_view body_encoding(std::optional<std::string_view> content_type) {
  if (!content_type) return "UTF-8";
  // A value that is not visible ASCII (tab and space allowed) is not read.
  for (char c : *content_type) {
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return "UTF-8";
  }
  auto charset = content_type_charset(*content_type);
  if (!charset) return "UTF-8";
  return encoding_for_label(*charset).value_or("UTF-8");
}

// Takes the bytes by value because the byte-order mark is erased from them in place.
webshell::Result<std::string> decode_text(std::string bytes, std::string_view encoding) {
  // The byte-order mark decides over the label, and is not part of the text.
  auto starts = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
  // The marks are tested in the order EF BB BF, FE FF, FF FE; a body shorter than a mark does not
  // match it.
  if (starts("\xEF\xBB\xBF")) {
    encoding = "UTF-8";
    bytes.erase(0, 3);
  } else if (starts("\xFE\xFF")) {
    encoding = "UTF-16BE";
    bytes.erase(0, 2);
  } else if (starts("\xFF\xFE")) {
    encoding = "UTF-16LE";
    bytes.erase(0, 2);
  }

  // Well-formed UTF-8 is returned as it is. Ill-formed UTF-8 goes on to Utf8Decoder through
  // decode_with, which puts U+FFFD in place of each bad part.
  if (encoding == "UTF-8" && valid_utf8(bytes)) return bytes;
  // The replacement decoder: one error for any body, nothing for none.
  if (encoding == "replacement") return std::string(bytes.empty() ? "" : "\xEF\xBF\xBD");
  // Any name with no decoder, such as one that is not in the label table, ends in an error that
  // names it.
  if (auto text = decode_with(bytes, encoding)) return std::move(*text);
  return webshell::make_error("no decoder for " + std::string(encoding));
}

}  // namespace veltora

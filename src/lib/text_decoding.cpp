#include "text_decoding.hpp"

#include "http_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <memory>
#include <utility>

namespace veltora {
namespace {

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

// ICU's converter for each encoding the standard decodes through a table.
// GBK decodes as gb18030, EUC-KR as windows-949 and Big5 with HKSCS, as the
// standard's decoders do.
// clang-format off
constexpr std::pair<std::string_view, const char*> kConverters[] = {
    {"UTF-8", "UTF-8"}, {"IBM866", "ibm-866_P100-1995"},
    {"ISO-8859-2", "ibm-912_P100-1995"}, {"ISO-8859-3", "ibm-913_P100-2000"},
    {"ISO-8859-4", "ibm-914_P100-1995"}, {"ISO-8859-5", "ibm-915_P100-1995"},
    {"ISO-8859-6", "ibm-1089_P100-1995"}, {"ISO-8859-7", "ibm-9005_X110-2007"},
    {"ISO-8859-8", "ibm-5012_P100-1999"}, {"ISO-8859-8-I", "ibm-5012_P100-1999"},
    {"ISO-8859-10", "iso-8859_10-1998"}, {"ISO-8859-13", "ibm-921_P100-1995"},
    {"ISO-8859-14", "iso-8859_14-1998"}, {"ISO-8859-15", "ibm-923_P100-1998"},
    {"KOI8-R", "ibm-878_P100-1996"}, {"KOI8-U", "ibm-1168_P100-2002"},
    {"macintosh", "macos-0_2-10.2"}, {"x-mac-cyrillic", "macos-7_3-10.2"},
    {"windows-874", "windows-874-2000"}, {"windows-1250", "ibm-5346_P100-1998"},
    {"windows-1251", "ibm-5347_P100-1998"}, {"windows-1252", "ibm-5348_P100-1997"},
    {"windows-1253", "ibm-5349_P100-1998"}, {"windows-1254", "ibm-5350_P100-1998"},
    {"windows-1255", "ibm-9447_P100-2002"}, {"windows-1256", "ibm-9448_X100-2005"},
    {"windows-1257", "ibm-9449_P100-2002"}, {"windows-1258", "ibm-5354_P100-1998"},
    {"GBK", "gb18030"}, {"gb18030", "gb18030"}, {"Big5", "ibm-1375_P100-2008"},
    {"EUC-JP", "euc-jp-2007"}, {"ISO-2022-JP", "ISO_2022,locale=ja,version=0"},
    {"Shift_JIS", "ibm-943_P15A-2003"}, {"EUC-KR", "windows-949-2000"},
    {"UTF-16BE", "UTF-16BE"}, {"UTF-16LE", "UTF-16LE"},
};
// clang-format on

// ISO-8859-16 is missing from Debian's ICU data: its upper half where it
// differs from Latin-1 (the lower half and C1 are the same).
// clang-format off
constexpr std::pair<unsigned char, char16_t> kIso8859_16[] = {
    {0xA1, 0x0104}, {0xA2, 0x0105}, {0xA3, 0x0141}, {0xA4, 0x20AC}, {0xA5, 0x201E},
    {0xA6, 0x0160}, {0xA8, 0x0161}, {0xAA, 0x0218}, {0xAC, 0x0179}, {0xAE, 0x017A},
    {0xAF, 0x017B}, {0xB2, 0x010C}, {0xB3, 0x0142}, {0xB4, 0x017D}, {0xB5, 0x201D},
    {0xB8, 0x017E}, {0xB9, 0x010D}, {0xBA, 0x0219}, {0xBC, 0x0152}, {0xBD, 0x0153},
    {0xBE, 0x0178}, {0xBF, 0x017C}, {0xC3, 0x0102}, {0xC5, 0x0106}, {0xD0, 0x0110},
    {0xD1, 0x0143}, {0xD5, 0x0150}, {0xD7, 0x015A}, {0xD8, 0x0170}, {0xDD, 0x0118},
    {0xDE, 0x021A}, {0xE3, 0x0103}, {0xE5, 0x0107}, {0xF0, 0x0111}, {0xF1, 0x0144},
    {0xF5, 0x0151}, {0xF7, 0x015B}, {0xF8, 0x0171}, {0xFD, 0x0119}, {0xFE, 0x021B},
};
// clang-format on

bool ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool http_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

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
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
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

// Every byte the converter cannot map becomes U+FFFD. ICU's own default
// writes U+001A for single unmappable bytes of legacy code pages.
void substitute_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  static const UChar kFffd = 0xFFFD;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kFffd, 1, 0, error);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

webshell::Result<std::string> convert(std::string_view bytes, const char* icu_name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter from(ucnv_open(icu_name, &status));
  if (U_FAILURE(status)) return webshell::make_error(u_errorName(status));
  Converter to(ucnv_open("UTF-8", &status));
  if (U_FAILURE(status)) return webshell::make_error(u_errorName(status));
  ucnv_setToUCallBack(from.get(), substitute_fffd, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return webshell::make_error(u_errorName(status));

  // Converted piece by piece through a small pivot, so a large body never
  // exists as UTF-16 in full.
  std::string out;
  out.resize(bytes.size() + bytes.size() / 2 + 16);
  char* target = out.data();
  const char* source = bytes.data();
  std::array<UChar, 4096> pivot;
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  bool reset = true;
  for (;;) {
    status = U_ZERO_ERROR;
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source,
                   bytes.data() + bytes.size(), pivot.data(), &pivot_source, &pivot_target,
                   pivot.data() + pivot.size(), reset, true, &status);
    reset = false;
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    const size_t used = static_cast<size_t>(target - out.data());
    out.resize(out.size() * 2);
    target = out.data() + used;
  }
  if (U_FAILURE(status)) return webshell::make_error(u_errorName(status));
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

std::string decode_iso_8859_16(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    char32_t c = b;
    for (auto [byte, code] : kIso8859_16)
      if (byte == b) c = code;
    append_utf8(out, c);
  }
  return out;
}

std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    append_utf8(out, b < 0x80 ? b : 0xF780 + b - 0x80);
  }
  return out;
}

}  // namespace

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
  size_t p = s.find('/');
  if (p == std::string_view::npos || !is_http_token(s.substr(0, p))) return std::nullopt;
  ++p;
  size_t end = s.find(';', p);
  std::string_view subtype = s.substr(p, end == std::string_view::npos ? s.npos : end - p);
  while (!subtype.empty() && http_whitespace(subtype.back())) subtype.remove_suffix(1);
  if (!is_http_token(subtype)) return std::nullopt;
  p = end == std::string_view::npos ? s.size() : end;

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
    if (p < s.size() && s[p] == '"') {
      ++p;
      while (p < s.size()) {
        char c = s[p++];
        if (c == '"') break;
        if (c == '\\') {
          if (p >= s.size()) {
            value += '\\';
            break;
          }
          c = s[p++];
        }
        value += c;
      }
      while (p < s.size() && s[p] != ';') ++p;
    } else {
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

webshell::Result<std::string> decode_text(std::string bytes, std::string_view encoding) {
  // The byte-order mark decides over the label, and is not part of the text.
  auto starts = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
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

  if (encoding == "UTF-8" && valid_utf8(bytes)) return bytes;
  if (encoding == "replacement") return std::string(bytes.empty() ? "" : "\xEF\xBF\xBD");
  if (encoding == "x-user-defined") return decode_user_defined(bytes);
  if (encoding == "ISO-8859-16") return decode_iso_8859_16(bytes);
  for (auto [name, icu_name] : kConverters)
    if (name == encoding) return convert(bytes, icu_name);
  return webshell::make_error("no decoder for " + std::string(encoding));
}

}  // namespace veltora

/*
 * Parses absolute URLs, and URLs relative to a base, into scheme, credentials, host, port, path,
 * query and fragment, percent-encoding each part with its own byte set and then building href_
 * from the parts. Url::parse cleans the input, reads the scheme, splits off fragment and query,
 * and takes one of four branches: file, authority, absolute path or opaque path. parse_host picks
 * an IPv6 literal, an opaque host, or a domain mapped to ASCII through ICU that turns into IPv4
 * when its last label is numeric. The relative parse copies the base and replaces only the parts
 * the input gives.
 */
#include "webshell/url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace webshell {
namespace {

// Percent-encode sets: SpecialQuery and Path extend Query, and Userinfo extends Path.
enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below space or above '~' are encoded in every set, which covers DEL and each byte of a
// UTF-8 sequence.
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::C0: return false;
    case Set::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::SpecialQuery: return in_set(c, Set::Query) || c == '\'';
    case Set::Path:
      return in_set(c, Set::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case Set::Userinfo:
      return in_set(c, Set::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             c == '[' || c == '\\' || c == ']' || c == '|';
  }
  return false;
}

// Writes each byte of |set| as '%' and two upper-case hex digits: a space in a path becomes "%20",
// and the two UTF-8 bytes of 'é' become "%C3%A9".
void encode_into(std::string& out, std::string_view in, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

// -1 marks a non-hex character; callers test for it before using the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// ASCII only; other bytes pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) {
  // The shell's own scheme is parsed like the special ones, so that its
  // host is a lower-case domain and it has a tuple origin.
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file" || scheme == kShellScheme;
}

// Characters refused in any host, special or not.
bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Adds controls, '%' and DEL. It is checked after percent-decoding, so a '%' produced by "%25"
// fails.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One IPv4 number: decimal, 0x hex or leading-0 octal. Empty parts and
// junk are refused.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  // Radix examples: "0x1F" is 31, "017" is octal 15, "0" is 0 and "0x" alone is 0; "09" fails
  // because 9 is not an octal digit.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  // Every digit is checked before the size: a label with junk after many
  // digits is a domain, not a too-large number.
  for (char c : s) {
    int d = hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
  }
  uint64_t v = 0;
  for (char c : s) {
    v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(hex_value(c));
    // Past 2^40 the loop stops with the largest uint64_t, which no IPv4 limit admits, so a long
    // run of digits fails in parse_ipv4 instead of overflowing.
    if (v > (1ULL << 40)) return std::numeric_limits<uint64_t>::max();
  }
  return v;
}

// Always returns at least one part: "" gives {""}, and "a.b." gives {"a", "b", ""}.
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// One trailing dot is ignored, so "1.2.3.4." ends in "4". A last label of decimal digits, or one
// ipv4_number accepts such as "0x1f", makes the host an IPv4 candidate; "a.." and "" are not.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  // One trailing dot is allowed, as in ends_in_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return make_error("invalid IPv4 address");
  std::vector<uint64_t> nums;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return make_error("invalid IPv4 address");
    nums.push_back(*n);
  }
  for (size_t i = 0; i + 1 < nums.size(); ++i)
    if (nums[i] > 255) return make_error("invalid IPv4 address");
  uint64_t limit = 1ULL << (8 * (5 - nums.size()));
  if (nums.back() >= limit) return make_error("invalid IPv4 address");
  uint64_t addr = nums.back();
  for (size_t i = 0; i + 1 < nums.size(); ++i) addr += nums[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((addr >> (8 * i)) & 255);
    if (i) out += '.';
  }
  return out;
}

// Reads up to eight 16-bit pieces into a, with compress marking where "::" stood, then writes the
// address in its shortest form inside brackets.
Result<std::string> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto fail = [] { return make_error("invalid IPv6 address"); };
  // A leading colon is accepted only as the start of "::".
  if (p < in.size() && in[p] == ':') {
    if (in.size() < 2 || in[1] != ':') return fail();
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return fail();
    // A colon at the start of a piece is the second one of "::", because the first was consumed
    // after the previous piece; ++piece skips a slot, which stays zero.
    if (in[p] == ':') {
      if (compress >= 0) return fail();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits are read; a fifth leaves p on a hex digit, which fails below.
    while (length < 4 && p < in.size() && hex_value(in[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    // An embedded IPv4 tail: the digits just read are read again as decimal, and it needs two free
    // pieces, so piece may be at most 6.
    if (p < in.size() && in[p] == '.') {
      if (length == 0) return fail();
      p -= static_cast<size_t>(length);
      if (piece > 6) return fail();
      int seen = 0;
      while (p < in.size()) {
        int v4 = -1;
        if (seen > 0) {
          if (in[p] == '.' && seen < 4)
            ++p;
          else
            return fail();
        }
        if (p >= in.size() || !is_digit(in[p])) return fail();
        // Leading zeros are refused, so "01" fails while "0" alone is fine; each number stays at
        // or below 255.
        while (p < in.size() && is_digit(in[p])) {
          int n = in[p] - '0';
          if (v4 == -1)
            v4 = n;
          else if (v4 == 0)
            return fail();
          else
            v4 = v4 * 10 + n;
          if (v4 > 255) return fail();
          ++p;
        }
        a[static_cast<size_t>(piece)] =
            static_cast<uint16_t>(a[static_cast<size_t>(piece)] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return fail();
      break;
    }
    if (p < in.size() && in[p] == ':') {
      ++p;
      // A single trailing colon, as in "1::2:", fails.
      if (p >= in.size()) return fail();
    } else if (p < in.size()) {
      return fail();
    }
    a[static_cast<size_t>(piece++)] = static_cast<uint16_t>(value);
  }
  // Moves the pieces written after "::" to the end: in "1::2" the 2 sits in slot 2 and goes to
  // slot 7, leaving slots 1 to 6 zero. Without "::" all eight pieces must be given.
  if (compress >= 0) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[static_cast<size_t>(piece)], a[static_cast<size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }
  // Serialise, compressing the longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  // Because best_len starts at 1, only runs of two or more zero pieces count, and the strict >
  // keeps the first of equal runs: the pieces 1,0,0,2,0,0,0,3 give "[1:0:0:2::3]".
  for (int i = 0; i < 8;) {
    if (a[static_cast<size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[static_cast<size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // Past the start, the previous piece has already written its ':', so one more makes "::".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    uint16_t v = a[static_cast<size_t>(i)];
    std::string h;
    // Lower-case hex without leading zeros; the do-while writes "0" for a zero piece.
    do {
      h.insert(h.begin(), kHex[v & 15]);
      v = static_cast<uint16_t>(v >> 4);
    } while (v);
    out += h;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ASCII names without an "xn--" label are only lower-cased; anything else goes through ICU's UTS
// #46 nontransitional mapping with the bidi and ContextJ checks.
Result<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  bool punycode = false;
  for (auto label : split_dots(domain)) {
    punycode = punycode || (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' &&
                            label[2] == '-' && label[3] == '-');
  }
  if (ascii && !punycode) {
    std::string out;
    for (char c : domain) out += lower(c);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return make_error("invalid international domain name");
  // Room for the output; a result that does not fit sets a failure status and is refused below.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t len =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // Hyphen rules are not checked for URLs.
  uint32_t errors =
      info.errors &
      ~static_cast<uint32_t>(UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                             UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                             UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG);
  if (U_FAILURE(status) || errors) return make_error("invalid international domain name");
  out.resize(static_cast<size_t>(len));
  return out;
}

Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return make_error("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (unsigned char c : input)
      if (forbidden_host_char(c)) return make_error("invalid domain character");
    std::string out;
    encode_into(out, input, Set::C0);
    return out;
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii.error();
  const std::string& host = *ascii;
  if (host.empty()) return make_error("empty host");
  for (unsigned char c : host)
    if (forbidden_domain_char(c)) return make_error("invalid domain character");
  // "foo.123" ends in a number, so it must be a valid address or the host fails.
  if (ends_in_number(host)) return parse_ipv4(host);
  return host;
}

// "C:" or "C|": kept as the first path segment of a file: address.
bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// Case-insensitive, so ".%2E" and "%2e%2E" count as "..".
bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() < 4) return false;
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Path of a hierarchical URL: dot segments resolved, each segment encoded.
// In a file: path a leading drive letter is written "C:" and ".." never
// removes it.
std::string parse_path(std::string_view in, bool special, bool file = false) {
  std::vector<std::string> segments;
  size_t start = 0;
  // The leading separator is implied.
  if (!in.empty() && (in[0] == '/' || (special && in[0] == '\\'))) start = 1;
  // Example: "/a/b/../c/./" gives the segments a, c and an empty last one, written "/a/c/". A
  // final ".." or "." also leaves an empty segment, so the result keeps its trailing slash.
  for (size_t i = start;; ++i) {
    bool end = i == in.size();
    if (end || in[i] == '/' || (special && in[i] == '\\')) {
      std::string_view seg = in.substr(start, i - start);
      if (is_double_dot(seg)) {
        // In a file path ".." never removes a lone drive letter, so "/C:/.." gives "/C:/".
        bool drive =
            file && segments.size() == 1 && is_drive_letter(segments[0]) && segments[0][1] == ':';
        if (!segments.empty() && !drive) segments.pop_back();
        if (end) segments.emplace_back();
      } else if (is_single_dot(seg)) {
        if (end) segments.emplace_back();
      } else {
        std::string s;
        encode_into(s, seg, Set::Path);
        // "C|" is rewritten as "C:" only when it is the first segment of a file path.
        if (file && segments.empty() && is_drive_letter(s)) s[1] = ':';
        segments.push_back(std::move(s));
      }
      if (end) break;
      start = i + 1;
    }
  }
  std::string out;
  for (auto& s : segments) out += "/" + s;
  return out;
}

}  // namespace

// Decodes each '%' followed by two hex digits into one byte; a '%' without them, as in "%zz" or a
// final "%4", is kept as it is. The result may hold any byte, NUL included.
std::string percent_decode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    bool escape =
        in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0;
    if (escape) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

namespace {

// Leading and trailing C0 controls and blanks go, then every tab and line
// break anywhere.
std::string cleaned(std::string_view raw) {
  // Bytes 0x00 to 0x20 are trimmed from both ends, and a tab or line break inside, as in "ht" tab
  // "tp", is removed too.
  size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string in;
  for (char c : raw.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') in += c;
  return in;
}

// The length of the scheme and its ':' at the start of |in|; 0 when none.
size_t scheme_length(std::string_view in) {
  // A letter must come first: "1a:x" and "a" give 0, while "HTTP:x" gives 5.
  if (in.empty() || !is_alpha(in[0])) return 0;
  size_t p = 1;
  while (p < in.size() &&
         (is_alpha(in[p]) || is_digit(in[p]) || in[p] == '+' || in[p] == '-' || in[p] == '.'))
    ++p;
  return p < in.size() && in[p] == ':' ? p + 1 : 0;
}

}  // namespace

Result<Url> Url::parse(std::string_view raw) {
  const std::string in = cleaned(raw);
  Url url;
  size_t p = 0;
  // Only absolute input is accepted here; relative input needs the overload with a base.
  if (in.empty() || !is_alpha(in[0])) return make_error("relative URL without a base");
  while (p < in.size() &&
         (is_alpha(in[p]) || is_digit(in[p]) || in[p] == '+' || in[p] == '-' || in[p] == '.'))
    url.scheme_ += lower(in[p++]);
  if (p == in.size() || in[p] != ':') return make_error("relative URL without a base");
  ++p;
  const bool special = is_special(url.scheme_);
  std::string_view rest(in);
  rest.remove_prefix(p);

  // Split off the fragment and the query first: neither takes part in the
  // authority or the path.
  std::string_view before_fragment = rest;
  // The first '#' ends everything else, so a later '#' belongs to the fragment and is kept
  // unencoded.
  if (auto h = rest.find('#'); h != std::string_view::npos) {
    url.fragment_.emplace();
    encode_into(*url.fragment_, rest.substr(h + 1), Set::Fragment);
    before_fragment = rest.substr(0, h);
  }
  std::string_view hier = before_fragment;
  std::string_view query_text;
  bool has_query = false;
  // The query runs from the first '?' that comes before the fragment.
  if (auto q = before_fragment.find('?'); q != std::string_view::npos) {
    has_query = true;
    query_text = before_fragment.substr(q + 1);
    hier = before_fragment.substr(0, q);
  }

  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  if (url.scheme_ == "file") {
    // Exactly two slashes introduce a host, which may be empty; with fewer
    // the rest is the path. A drive letter in the host's place starts the
    // path instead.
    url.has_authority_ = true;
    std::string_view path_text = hier;
    if (hier.size() >= 2 && is_slash(hier[0]) && is_slash(hier[1])) {
      std::string_view after = hier.substr(2);
      size_t host_end = 0;
      while (host_end < after.size() && !is_slash(after[host_end])) ++host_end;
      std::string_view host_text = after.substr(0, host_end);
      path_text = after;
      if (!is_drive_letter(host_text)) {
        path_text = after.substr(host_end);
        if (!host_text.empty()) {
          // Credentials and ports have no place here: '@' and ':' fail as
          // domain characters.
          auto host = parse_host(host_text, true);
          if (!host) return host.error();
          if (*host != "localhost") url.host_ = *host;
        }
      }
    }
    url.path_ = parse_path(path_text, true, true);
  } else if (special || (hier.size() >= 2 && hier[0] == '/' && hier[1] == '/')) {
    url.has_authority_ = true;
    size_t s = 0;
    while (s < hier.size() && is_slash(hier[s])) ++s;
    if (!special) s = 2;
    std::string_view after = hier.substr(s);
    size_t auth_end = 0;
    while (auth_end < after.size() && !is_slash(after[auth_end])) ++auth_end;
    std::string_view authority = after.substr(0, auth_end);
    std::string_view path_text = after.substr(auth_end);

    // The last '@' ends the credentials, so an '@' inside them is encoded; the first ':' within
    // them splits the user from the password.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view cred = authority.substr(0, at);
      authority = authority.substr(at + 1);
      if (authority.empty()) return make_error("empty host");
      auto colon = cred.find(':');
      encode_into(url.username_, cred.substr(0, colon), Set::Userinfo);
      if (colon != std::string_view::npos)
        encode_into(url.password_, cred.substr(colon + 1), Set::Userinfo);
    }
    std::string_view host_text = authority;
    std::string_view port_text;
    bool has_port = false;
    size_t bracket = authority.rfind(']');
    size_t colon = authority.rfind(':');
    // The port's colon must come after any ']', so the colons of an IPv6 literal are not taken for
    // it.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
      has_port = true;
      host_text = authority.substr(0, colon);
      port_text = authority.substr(colon + 1);
    }
    if (host_text.empty()) {
      // Credentials always come with a host here (checked at the '@').
      if (special || has_port) return make_error("empty host");
    } else {
      auto host = parse_host(host_text, special);
      if (!host) return host.error();
      url.host_ = *host;
    }
    if (has_port && !port_text.empty()) {
      long value = 0;
      for (char c : port_text) {
        if (!is_digit(c)) return make_error("invalid port number");
        value = value * 10 + (c - '0');
        if (value > 65535) return make_error("invalid port number");
      }
      int port = static_cast<int>(value);
      // Schemes without a default port always keep the port they were given.
      if (port != default_port(url.scheme_)) url.port_ = port;
    }
    // A non-special address with a host and nothing after it has no path.
    if (special || !path_text.empty()) url.path_ = parse_path(path_text, special);
  } else if (!hier.empty() && hier[0] == '/') {
    url.path_ = parse_path(hier, false);
  } else {
    // Opaque paths are not split into segments; only controls and non-ASCII are encoded.
    encode_into(url.path_, hier, Set::C0);  // opaque path
  }

  if (has_query) {
    url.query_.emplace();
    // Special schemes also encode the apostrophe in the query.
    encode_into(*url.query_, query_text, special ? Set::SpecialQuery : Set::Query);
  }
  url.serialise();
  return url;
}

Result<Url> Url::parse(std::string_view raw, const Url& base) {
  const std::string in = cleaned(raw);
  std::string_view rest(in);
  if (const size_t length = scheme_length(in)) {
    std::string scheme;
    for (char c : rest.substr(0, length - 1)) scheme += lower(c);
    // "http:x" is relative to an http base; any other scheme is absolute.
    if (scheme != base.scheme_ || !is_special(scheme)) return parse(in);
    rest.remove_prefix(length);
  }
  const bool special = is_special(base.scheme_);
  // A base with neither an authority nor a leading '/' in its path, such as "mailto:x", can take
  // only a fragment.
  const bool opaque = !base.has_authority_ && !base.path_.starts_with('/');
  // Resolving against a file: base is refused, whatever the input.
  if (base.scheme_ == "file" || (opaque && !rest.starts_with('#')))
    return make_error("relative URL against a base it cannot resolve");

  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  std::string_view before_fragment = rest.substr(0, rest.find('#'));
  std::string_view hier = before_fragment.substr(0, before_fragment.find('?'));
  // "//host/...": only the scheme comes from the base.
  if (hier.size() >= 2 && is_slash(hier[0]) && is_slash(hier[1]))
    return parse(base.scheme_ + ":" + std::string(rest));

  // Starts from the base. The fragment is always replaced or cleared; the query is replaced when
  // given, cleared when a path comes without one, and kept otherwise. So "#f" keeps the path and
  // query, and "?q" keeps the path.
  Url url = base;
  std::string fragment;
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) encode_into(fragment, rest.substr(hash + 1), Set::Fragment);
  url.fragment_ =
      hash == std::string_view::npos ? std::nullopt : std::optional(std::move(fragment));
  if (opaque) {  // only a fragment reaches here
    url.serialise();
    return url;
  }
  const bool has_query = before_fragment.size() > hier.size();
  if (has_query) {
    url.query_.emplace();
    encode_into(*url.query_, before_fragment.substr(hier.size() + 1),
                special ? Set::SpecialQuery : Set::Query);
  }
  if (!hier.empty()) {
    if (!has_query) url.query_.reset();
    if (is_slash(hier[0])) {
      url.path_ = parse_path(hier, special);
    } else {
      // The base's last segment goes; dot segments may climb into the rest.
      // The base's path is already encoded and free of dot segments, so
      // reading it again changes nothing.
      const std::string directory = base.path_.substr(0, base.path_.rfind('/') + 1);
      url.path_ = parse_path(directory + std::string(hier), special);
    }
  }
  url.serialise();
  return url;
}

// Rebuilds href_ from the parts; each parse ends with this call, so href_ matches the parts it
// returns.
void Url::serialise() {
  href_ = scheme_ + ":";
  if (has_authority_) {
    href_ += "//";
    // An empty username with a password still writes ":password@".
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) href_ += ":" + password_;
      href_ += "@";
    }
    href_ += host_;
    if (port_) href_ += ":" + std::to_string(*port_);
  } else if (path_.size() >= 2 && path_[0] == '/' && path_[1] == '/') {
    href_ += "/.";
  }
  href_ += path_;
  if (query_) href_ += "?" + *query_;
  if (fragment_) href_ += "#" + *fragment_;
}

// file: is special but has no tuple origin, while the shell's own scheme, counted as special, has
// one.
bool Url::has_tuple_origin() const { return is_special(scheme_) && scheme_ != "file"; }

std::string Url::origin() const {
  // A port appears only when it differs from the scheme's default, because parse drops the
  // default.
  if (!has_tuple_origin()) return "null";
  std::string o = scheme_ + "://" + host_;
  if (port_) o += ":" + std::to_string(*port_);
  return o;
}

}  // namespace webshell

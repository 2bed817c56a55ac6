#include <algorithm>
#include <string>

#include "webshell/authority.hpp"

namespace webshell {
namespace {

// '*' stands for any text; with `any_one`, '?' stands for any one character.
// Everything else matches itself, byte for byte.
bool wildcard_match(std::string_view pattern, std::string_view text, bool any_one) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == text[t] || (any_one && pattern[p] == '?'))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Pattern syntax beyond '*' (named groups, regular expressions, modifiers,
// escapes) is not supported; refusing it beats reading it as plain text.
bool unsupported_syntax(char c) {
  switch (c) {
    case ':':
    case '(':
    case ')':
    case '{':
    case '}':
    case '+':
    case '?':
    case '\\': return true;
    default: return false;
  }
}

// Literal parts are compared with the parsed URL's components, so they get
// the encoding the URL parser gives those bytes.
std::string encode_literal(std::string_view in) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

Result<std::string> pattern_host(std::string_view scheme, std::string_view host) {
  if (host.empty()) return make_error("empty host");
  if (host.find('*') == std::string_view::npos && scheme.find('*') == std::string_view::npos) {
    // A plain host is canonicalised exactly as the URL parser does it.
    auto url = Url::parse(std::string(scheme) + "://" + std::string(host) + "/");
    if (!url) return url.error();
    return url->host();
  }
  std::string out;
  for (char c : host) {
    if (c == '/' || c == '@' || c == '[' || c == ']' || unsupported_syntax(c) ||
        static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
      return make_error("unsupported character in a host pattern");
    out += lower(c);
  }
  return out;
}

Result<std::string> pattern_port(std::string_view scheme, std::string_view port) {
  if (port.empty() || port == "*") return std::string(port);
  // The URL parser checks the number and drops the scheme's default port; a
  // scheme with a wildcard has no default.
  std::string known = scheme.find('*') == std::string_view::npos ? std::string(scheme) : "x";
  auto url = Url::parse(known + "://h:" + std::string(port) + "/");
  if (!url) return url.error();
  return url->port() ? std::to_string(*url->port()) : std::string();
}

// Path, query or fragment: '*' and literal text.
Result<std::string> pattern_part(std::string_view part, const char* what) {
  for (char c : part)
    if (unsupported_syntax(c))
      return make_error(std::string("unsupported syntax in the ") + what + " pattern");
  return encode_literal(part);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return wildcard_match(pattern, text, true);
}

Result<UrlPattern> UrlPattern::parse(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return make_error("invalid URL pattern \"" + std::string(text) + "\": " + why);
  };
  UrlPattern p;
  p.text_ = std::string(text);

  size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return fail("no scheme and authority");
  for (char c : text.substr(0, sep)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.' || c == '*';
    if (!ok) return fail("invalid scheme");
    p.scheme_ += lower(c);
  }
  std::string_view rest = text.substr(sep + 3);

  // Fragment, then query, then the authority and path.
  std::optional<std::string_view> fragment, query;
  if (size_t h = rest.find('#'); h != std::string_view::npos) {
    fragment = rest.substr(h + 1);
    rest = rest.substr(0, h);
  }
  size_t authority_end = std::min(rest.find('/'), rest.find('?'));
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view path =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (size_t q = path.find('?'); q != std::string_view::npos) {
    // A '?' right after '*' would be a modifier, not the start of the query.
    if (q > 0 && path[q - 1] == '*') return fail("unsupported syntax in the path pattern");
    query = path.substr(q + 1);
    path = path.substr(0, q);
  }

  if (authority.find('@') != std::string_view::npos) return fail("credentials are not supported");
  std::string_view host = authority, port;
  size_t bracket = authority.rfind(']');
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  auto h = pattern_host(p.scheme_, host);
  if (!h) return fail(h.error().message);
  p.host_ = std::move(*h);
  auto pt = pattern_port(p.scheme_, port);
  if (!pt) return fail(pt.error().message);
  p.port_ = std::move(*pt);

  // A missing, empty or "/" path, and a missing or empty query or
  // fragment, admit anything.
  auto pa = pattern_part(path, "path");
  auto q = pattern_part(query.value_or(""), "query");
  auto f = pattern_part(fragment.value_or(""), "fragment");
  for (auto* r : {&pa, &q, &f})
    if (!*r) return fail(r->error().message);
  p.path_ = (pa->empty() || *pa == "/") ? "*" : *pa;
  p.query_ = q->empty() ? "*" : *q;
  p.fragment_ = f->empty() ? "*" : *f;
  return p;
}

bool UrlPattern::matches(const Url& url) const {
  auto text = [](const std::optional<std::string>& part) {
    return part ? std::string_view(*part) : std::string_view();
  };
  const std::string port = url.port() ? std::to_string(*url.port()) : std::string();
  return wildcard_match(scheme_, url.scheme(), false) && wildcard_match(host_, url.host(), false) &&
         wildcard_match(port_, port, false) && wildcard_match(path_, url.path(), false) &&
         wildcard_match(query_, text(url.query()), false) &&
         wildcard_match(fragment_, text(url.fragment()), false);
}

bool UrlPattern::matches(std::string_view url) const {
  auto parsed = Url::parse(url);
  return parsed && matches(*parsed);
}

}  // namespace webshell

/*
 * Serves packaged assets by request path and gives HTML pages a Content-Security-Policy header.
 * serve turns the path into a key with asset_key, asks the provider for that key and its
 * fallbacks, and sets the content type from the key that matched. For HTML with add_to_policy_
 * set, fill_nonces replaces each script and style placeholder with a fresh random nonce, and
 * build_page_policy adds those nonces and the provider's hashes for that page to the configured
 * policy. Otherwise the configured policy passes through unchanged.
 */
#include "webshell/asset_server.hpp"
#include "webshell/url.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace webshell {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kLoadingPage = "/index.html";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_ascii_space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !is_ascii_space(s[i])) ++i;
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

// UTF-8 decoding with replacement: each maximal ill-formed subsequence
// becomes one U+FFFD.
std::string utf8_with_replacement(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      out += s[i++];
      continue;
    }
    int need = 0;
    uint8_t lower = 0x80, upper = 0xBF;
    // Each lead byte fixes how many continuation bytes follow; for E0, ED, F0 and F4 it also
    // narrows the range of the first one, refusing over-long forms, surrogates and values past
    // U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      out += kReplacementCharacter;
      ++i;
      continue;
    }
    size_t j = i + 1;
    int seen = 0;
    for (; seen < need && j < s.size(); ++seen, ++j) {
      const auto c = static_cast<uint8_t>(s[j]);
      // A byte outside the range ends the sequence unconsumed; i moves to it, so it is read again
      // as a possible lead. Example: E0 80 gives one replacement for E0 (80 is below A0) and
      // another for the lone 80.
      if (c < lower || c > upper) break;
      // Only the first continuation byte has a narrowed range; later ones take any value from 80
      // to BF.
      lower = 0x80;
      upper = 0xBF;
    }
    // A sequence cut short by the end of input also counts as one ill-formed subsequence, so E2 82
    // at the end becomes a single replacement.
    if (seen == need)
      out.append(s.substr(i, j - i));
    else
      out += kReplacementCharacter;  // the byte that broke it starts afresh
    i = j;
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

void complete_directive(std::vector<Directive>& policy, std::string_view name,
                        std::span<const std::string> nonces,
                        const std::vector<std::string>& hashes) {
  // With nothing to add, the directive stays exactly as configured, or absent if it was not
  // configured.
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == policy.end()) it = policy.insert(policy.end(), Directive{std::string(name), {}});
  auto& sources = it->sources;
  // 'self' is added when missing, so completing a directive does not narrow it to the nonces and
  // hashes alone.
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
    sources.emplace_back("'self'");
  for (const auto& n : nonces) sources.push_back("'nonce-" + n + "'");
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

}  // namespace

std::optional<std::string> make_nonce() {
  uint8_t bytes[8];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += static_cast<size_t>(n);
  }
  uint64_t value = 0;
  // The bytes form one little-endian 64-bit number written in decimal, so a nonce is digits only;
  // 01 followed by seven zero bytes gives "1".
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return std::to_string(value);
}

std::optional<std::vector<std::string>> fill_nonces(std::string& text,
                                                    std::string_view placeholder) {
  std::vector<std::string> nonces;
  size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    auto nonce = make_nonce();
    if (!nonce) return std::nullopt;
    text.replace(at, placeholder.size(), *nonce);
    // Searching resumes after the inserted nonce, so its digits are not scanned again and each
    // placeholder occurrence gets its own nonce.
    at += nonce->size();
    nonces.push_back(std::move(*nonce));
  }
  return nonces;
}

std::string build_page_policy(std::string_view configured, std::span<const CspHash> hashes,
                              std::span<const std::string> script_nonces,
                              std::span<const std::string> style_nonces) {
  std::vector<Directive> policy;
  size_t start = 0;
  // Using <= lets a policy with no ';' still be read as one segment; empty segments, from an empty
  // policy or a trailing ';', are skipped.
  while (start <= configured.size()) {
    size_t end = configured.find(';', start);
    if (end == std::string_view::npos) end = configured.size();
    auto words = split_words(trim(configured.substr(start, end - start)));
    start = end + 1;
    if (words.empty()) continue;
    Directive d{std::move(words.front()), {words.begin() + 1, words.end()}};
    // A later directive of the same name replaces the earlier one.
    auto it = std::find_if(policy.begin(), policy.end(),
                           [&](const Directive& e) { return e.name == d.name; });
    if (it != policy.end())
      *it = std::move(d);
    else
      policy.push_back(std::move(d));
  }

  std::vector<std::string> script_hashes, style_hashes;
  for (const auto& h : hashes)
    (h.kind == CspHashKind::Script ? script_hashes : style_hashes).emplace_back(h.text);
  // Example: configured "default-src 'none'" with one script nonce 42 and no hashes yields
  // "default-src 'none'; script-src 'self' 'nonce-42'".
  complete_directive(policy, "script-src", script_nonces, script_hashes);
  complete_directive(policy, "style-src", style_nonces, style_hashes);

  std::string header;
  for (const auto& d : policy) {
    if (!header.empty()) header += "; ";
    header += d.name;
    for (const auto& s : d.sources) header += " " + s;
  }
  return header;
}

std::string asset_key(std::string_view request_path) {
  // One trailing slash is dropped before decoding, so "/docs/" and "/docs" share the key "/docs",
  // and an empty or "/" path gives the loading page.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = utf8_with_replacement(percent_decode(request_path));
  if (path.empty()) return std::string(kLoadingPage);
  // Ensures one leading slash either way: "docs" and "/docs" both become "/docs".
  if (path.front() == '/') path.erase(0, 1);
  return "/" + path;
}

std::string_view asset_content_type(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js")) return "text/javascript";
  return "application/octet-stream";
}

AssetServer::AssetServer(const AssetProvider& provider, std::string policy, bool add_to_policy)
    : provider_(provider), policy_(std::move(policy)), add_to_policy_(add_to_policy) {}

std::optional<AssetResponse> AssetServer::serve(std::string_view request_path) const {
  const std::string key = asset_key(request_path);
  // Order sets precedence: the exact key, the key as a page, the key as a folder's index, and last
  // the loading page, so a path with no asset of its own is answered with /index.html.
  const std::string candidates[] = {key, key + ".html", key + "/index.html",
                                    std::string(kLoadingPage)};
  AssetResponse response;
  std::optional<std::string> body;
  for (const auto& candidate : candidates) {
    if ((body = provider_.get(candidate))) {
      response.key = candidate;
      break;
    }
  }
  if (!body) return std::nullopt;
  response.body = std::move(*body);
  response.content_type = asset_content_type(response.key);
  if (!ends_with(response.key, ".html")) return response;

  // Here the placeholders stay in the body as written.
  if (!add_to_policy_) {
    response.content_security_policy = policy_;
    return response;
  }
  auto script_nonces = fill_nonces(response.body, kScriptNoncePlaceholder);
  auto style_nonces = fill_nonces(response.body, kStyleNoncePlaceholder);
  // If random bytes cannot be had for either kind of nonce, the whole response is dropped rather
  // than served with a policy that misses them.
  if (!script_nonces || !style_nonces) return std::nullopt;
  const std::vector<CspHash> hashes = provider_.csp_hashes(response.key);
  response.content_security_policy =
      build_page_policy(policy_, hashes, *script_nonces, *style_nonces);
  return response;
}

}  // namespace webshell

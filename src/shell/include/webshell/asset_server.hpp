// Serving the embedded files on the shell's own origin: the request path
// becomes a key, the key falls back to the loading page, and each HTML page
// gets its content security policy with fresh nonces.
//
// Threads: everything here may be called from any thread; the server keeps
// no state between requests.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/context.hpp"

namespace webshell {

// Placeholders that a page holds where a nonce goes, as the value of a
// nonce attribute. Each occurrence gets its own nonce at every serving.
inline constexpr std::string_view kStyleNoncePlaceholder = "%%VELTORA_STYLE_NONCE%%";
inline constexpr std::string_view kScriptNoncePlaceholder = "%%VELTORA_SCRIPT_NONCE%%";

// Eight bytes from the system's random source, read as an unsigned
// little-endian number and written in decimal. Nothing when the random
// source fails.
std::optional<std::string> make_nonce();

// Replaces every occurrence of |placeholder| in |text| by a fresh nonce and
// returns the nonces in text order; nothing when a nonce cannot be made
// (|text| is then left partly filled and must not be used).
std::optional<std::vector<std::string>> fill_nonces(std::string& text,
                                                    std::string_view placeholder);

// The policy of one page: |configured| with "script-src" and "style-src"
// completed by 'self', the nonces and the hashes of their kind. A
// directive that gets neither a nonce nor a hash stays as configured.
std::string build_page_policy(std::string_view configured, std::span<const CspHash> hashes,
                              std::span<const std::string> script_nonces,
                              std::span<const std::string> style_nonces);

// The key a request path names first: one trailing "/" dropped,
// percent-decoded, read as UTF-8 (invalid bytes become U+FFFD), "/" in
// front; the bare origin names "/index.html".
std::string asset_key(std::string_view request_path);

// "text/html" for ".html", "text/javascript" for ".js".
std::string_view asset_content_type(std::string_view key);

struct AssetResponse {
  std::string key;  // the entry that answered
  std::string content_type;
  std::string body;
  // Pages only; the script gets none.
  std::optional<std::string> content_security_policy;
};

class AssetServer {
 public:
  // |provider| must outlive the server. |policy| is the configured policy
  // of the pages; |add_to_policy| lets the server fill in nonces and add
  // them and the hashes to it.
  AssetServer(const AssetProvider& provider, std::string policy, bool add_to_policy);

  // Answers a request path: the key, then the key with ".html", then with
  // "/index.html", then "/index.html". Nothing when none of them answers
  // or no nonce can be made.
  std::optional<AssetResponse> serve(std::string_view request_path) const;

 private:
  const AssetProvider& provider_;
  std::string policy_;
  bool add_to_policy_;
};

}  // namespace webshell

// Absolute URLs parsed and serialised by the WHATWG URL Standard's rules, as
// far as the program meets them: http, https, file, the shell's own scheme and
// opaque-path schemes such as mailto: and tel:. Relative references are
// resolved against a base with an authority other than file:.
// Callable on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webshell/result.hpp"

namespace webshell {

class Url {
 public:
  // Parses an absolute URL; the error names why it was refused.
  static Result<Url> parse(std::string_view input);
  // Parses |input| against |base|, as a redirect's Location is read.
  static Result<Url> parse(std::string_view input, const Url& base);

  const std::string& href() const { return href_; }
  // Scheme in lower case, without the ':'.
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // Serialised host (lower case, IPv6 in brackets); empty for opaque paths.
  const std::string& host() const { return host_; }
  // Explicit port, absent when missing or the scheme's default.
  std::optional<int> port() const { return port_; }
  const std::string& path() const { return path_; }
  // Without the leading '?' / '#'; absent when there was none.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool has_authority() const { return has_authority_; }

  // "scheme://host[:port]" for the tuple-origin schemes, "null" otherwise.
  std::string origin() const;
  // True for http, https, ws, wss, ftp and the shell's own scheme.
  bool has_tuple_origin() const;

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  void serialise();

  std::string href_, scheme_, username_, password_, host_, path_;
  std::optional<int> port_;
  std::optional<std::string> query_, fragment_;
  bool has_authority_ = false;
};

// "%XX" sequences decoded to their bytes; a "%" not followed by two hex
// digits stays as it is.
std::string percent_decode(std::string_view text);

// The shell's own scheme and origin, from which local pages are served.
inline constexpr std::string_view kShellScheme = "webshell";
inline constexpr std::string_view kShellOrigin = "webshell://localhost";

}  // namespace webshell

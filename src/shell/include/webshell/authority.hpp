// The permission authority: which shell operations ("plugin:AREA|OPERATION")
// which windows and pages may call. The program supplies the catalogue and
// its capabilities as JSON data; the shell resolves them once and checks
// every operation call against the result. Read-only after resolution, so
// callable from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/result.hpp"
#include "webshell/url.hpp"

namespace webshell {

// The calling page as the shell determined it: local (served from the
// shell's own origin) or remote with its address.
struct CallingPage {
  bool local = false;
  std::string url;  // the page's address; for remote pages, what patterns match
};

// "this origin, any path, query and fragment" style patterns after the URL
// Pattern standard, as far as the program meets them: each component is a
// glob where "*" stands for any text; a missing or empty query or fragment
// and a path that is missing, empty or "/" become "*". A missing port is the
// scheme's default; credentials are not compared. Other pattern syntax
// (named groups, regular expressions, modifiers) is refused by parse().
class UrlPattern {
 public:
  static Result<UrlPattern> parse(std::string_view pattern);
  bool matches(const Url& url) const;
  bool matches(std::string_view url) const;  // false when it does not parse
  const std::string& text() const { return text_; }

 private:
  std::string text_, scheme_, host_, port_, path_, query_, fragment_;
};

// Glob with "*" (any text) and "?" (any one character); other characters
// match themselves exactly, case-sensitively.
bool glob_match(std::string_view pattern, std::string_view text);

// The shell's permission catalogue: per area, its operations, its
// permissions (each granting operations, or carrying a scope) and its
// default set (names of permissions).
struct PermissionDef {
  std::vector<std::string> operations;  // operation names within the area
  nlohmann::json scope;                 // null, or {"allow": [...], "deny": [...]}
};

struct AreaDef {
  std::vector<std::string> operations;               // every operation of the area
  std::map<std::string, PermissionDef> permissions;  // "allow-set-size" -> ...
  std::vector<std::string> default_set;              // permission names
};

struct Catalogue {
  std::map<std::string, AreaDef> areas;  // "core:window", "opener", ...
};

Result<Catalogue> parse_catalogue(std::string_view json);

// A capability as written (JSON): identifier, window label patterns, whether
// local pages are granted, remote URL patterns, and permission references
// ("core:default", "core:window:allow-set-size", "opener:default", ...).
struct CapabilityDef {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<std::string> permissions;
};

Result<CapabilityDef> parse_capability(std::string_view json);

struct GrantEntry {
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  bool local = false;  // otherwise remote, with the pattern
  std::optional<UrlPattern> remote_url;
};

struct AreaScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

class Authority {
 public:
  Authority() = default;  // grants nothing
  // Builds the allowed table: for each granted operation key, in key order,
  // and for each permission granting it, a local entry then a remote entry.
  // Fails when a pattern does not parse or a reference names nothing.
  static Result<Authority> resolve(const Catalogue& catalogue,
                                   const std::vector<CapabilityDef>& capabilities);

  // Checks one call of a shell operation. On refusal the error is
  // "Command " + key + " not allowed by ACL".
  Result<void> check(std::string_view key, std::string_view window_label,
                     const CallingPage& page) const;

  // Whether some granted operation admits this page in this window: the
  // admission rule for calls that carry no operation key of their own.
  bool admits(std::string_view window_label, const CallingPage& page) const;

  // The scope of an area ("opener": the URL scope), if any.
  const AreaScope* area_scope(std::string_view area) const;

  const std::map<std::string, std::vector<GrantEntry>, std::less<>>& allowed() const {
    return allowed_;
  }

 private:
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed_;
  std::map<std::string, AreaScope, std::less<>> area_scopes_;
};

}  // namespace webshell

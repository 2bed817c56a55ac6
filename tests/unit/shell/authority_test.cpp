/*
 * Tests for the access-control pieces: glob_match for window labels, UrlPattern for remote page
 * addresses, and the parse_catalogue and parse_capability readers. Authority::resolve expands a
 * capability's permission references through the catalogue into an allowed map keyed
 * "plugin:<area>|<operation>". Each key holds one entry per granting permission per context, and
 * check admits a call by key, window label and calling page. The catalogue below is small enough
 * that every count can be worked out by hand.
 */
#include "webshell/authority.hpp"

#include <gtest/gtest.h>

namespace {

using webshell::Authority;
using webshell::CallingPage;
using webshell::CapabilityDef;
using webshell::UrlPattern;

// Only '*' and '?' are special, and brackets match literally. Matching is case-sensitive and must
// cover the whole text, so a suffix pattern refuses trailing extra characters.
TEST(GlobMatch, StarAndQuestionMarkOnly) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"borvak", "borvak", true},
      {"borvak", "Borvak", false},
      {"borvak", "borvak2", false},
      {"borvak", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "any label", true},
      {"pop*", "popover_content", true},
      {"*_widget", "orrabot_widget", true},
      {"*_widget", "orrabot_widget_x", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXcYYb", false},
      {"win?", "win1", true},
      {"win?", "win", false},
      {"[ab]", "a", false},
      {"[ab]", "[ab]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(webshell::glob_match(c.pattern, c.text), c.match);
  }
}

TEST(UrlPattern, MatchesAddressesComponentByComponent) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"https://app.example/*", "https://app.example/", true},
      {"https://app.example/*", "https://app.example/app/desk?t=1#x", true},
      {"https://app.example/*", "https://APP.Example:443/a", true},
      {"https://app.example/*", "https://user:pw@app.example/a", true},
      {"https://app.example/*", "http://app.example/", false},
      {"https://app.example/*", "https://app.example:8443/", false},
      {"https://app.example/*", "https://other.example/", false},
      {"https://app.example/*", "https://sub.app.example/", false},
      {"https://app.example/*", "https://app.example.evil/", false},
      {"https://app.example/*", "https://app.example@evil.example/", false},
      {"https://app.example/*", "not a url", false},
      {"https://app.example/*", "mailto:someone@app.example", false},
      {"HTTPS://App.Example/*", "https://app.example/x", true},
      {"https://app.example:443/*", "https://app.example/x", true},
      {"http://127.0.0.1:18765/*", "http://127.0.0.1:18765/app", true},
      {"http://127.0.0.1:18765/*", "http://127.0.0.1:18766/app", false},
      {"http://127.0.0.1:18765/*", "http://localhost:18765/app", false},
      {"http://127.0.0.1:18765/*", "http://127.0.0.1/app", false},
      // A missing, empty or "/" path admits every path.
      {"https://app.example", "https://app.example/deep/path", true},
      {"https://app.example/", "https://app.example/deep/path", true},
      {"https://app.example/app/*", "https://app.example/app/desk", true},
      {"https://app.example/app/*", "https://app.example/other", false},
      {"https://app.example/app", "https://app.example/app?x#y", true},
      {"https://app.example/app", "https://app.example/app/", false},
      // An empty query or fragment admits any; a written one must match.
      {"https://app.example/p?#", "https://app.example/p?q=1#f", true},
      {"https://app.example/p?a=1", "https://app.example/p?a=1#f", true},
      {"https://app.example/p?a=1", "https://app.example/p?a=2", false},
      {"https://app.example/p#top", "https://app.example/p#top", true},
      {"https://app.example/p#top", "https://app.example/p#bottom", false},
      {"https://*.example/*", "https://sub.example/", true},
      {"https://*.example/*", "https://example/", false},
      {"https://app.example:*/*", "https://app.example:8443/", true},
      {"https://app.example/a b/*", "https://app.example/a%20b/c", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.url);
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern.ok()) << pattern.error().message;
    // text() gives back the pattern exactly as written, including its original case.
    EXPECT_EQ(pattern->text(), c.pattern);
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.match);
  }
}

// Refusals cover a missing scheme, an empty host, an out-of-range or non-numeric port,
// credentials, and pattern syntax beyond '*': named groups, regex groups, braces, the '+' and '?'
// modifiers, and a backslash. Each message must contain the quoted pattern after the fixed prefix.
TEST(UrlPattern, RefusesWhatItCannotRead) {
  const char* patterns[] = {
      "app.example/*",  // no scheme: the service origin without one
      "/*",
      "",
      "https:///*",  // empty host
      "https://app.example:99999/*",
      "https://app.example:8a/*",
      "https://user@app.example/*",
      "https://app.example/:id",  // named group
      "https://app.example/(.*)",
      "https://app.example/{a}?",
      "https://app.example/*?",  // '?' after '*' is a modifier
      "https://app.example/a+",
      "https://app.example/p?a=(x)",
      "https://app.example/p#a\\b",
      "https://a b/*",
  };
  for (const char* text : patterns) {
    SCOPED_TRACE(text);
    auto pattern = UrlPattern::parse(text);
    if (pattern.ok()) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    EXPECT_NE(pattern.error().message.find("invalid URL pattern \"" + std::string(text) + "\""),
              std::string::npos)
        << pattern.error().message;
  }
}

// A catalogue small enough to count by hand: one area with a default set,
// a core set naming it, and a scope-only permission.
constexpr std::string_view kCatalogue = R"({
  "core": {"default": ["core:demo:default"]},
  "core:demo": {
    "operations": ["a", "b", "c"],
    "permissions": {
      "allow-a": {"operations": ["a"]},
      "allow-b": {"operations": ["b"]},
      "allow-c": {"operations": ["c"]},
      "allow-urls": {"scope": {"allow": [{"url": "x:*"}, {"url": "y:*"}]}}
    },
    "default": ["allow-a", "allow-b", "allow-urls"]
  },
  "plug": {
    "operations": ["x"],
    "permissions": {"allow-x": {"operations": ["x"]}},
    "default": []
  },
  "loop": {"default": ["loop:default"]}
})";

// By default the capability binds windows "main" and "side", admits local pages, and admits one
// remote pattern.
CapabilityDef capability(std::vector<std::string> permissions, bool local = true,
                         std::vector<std::string> remote = {"https://app.example/*"}) {
  CapabilityDef cap;
  cap.identifier = "test-capability";
  cap.windows = {"main", "side"};
  cap.local = local;
  cap.remote_urls = std::move(remote);
  cap.permissions = std::move(permissions);
  return cap;
}

// If parsing fails, the failure is recorded and an empty catalogue is returned, so later lookups
// fail as test failures instead of dereferencing an error.
webshell::Catalogue catalogue() {
  auto parsed = webshell::parse_catalogue(kCatalogue);
  EXPECT_TRUE(parsed.ok()) << parsed.error().message;
  return parsed.ok() ? *parsed : webshell::Catalogue{};
}

// Counting: "core:default" expands to core:demo's default set, which is allow-a, allow-b and
// allow-urls. allow-urls grants no operation, so only a and b are keyed. Each granting permission
// adds one local entry and one remote entry. a is granted twice, once through the default set and
// once explicitly, so it has 4 entries; b has 2. The key drops the "core:" part of the area name.
// Local entries come before remote ones.
TEST(Authority, BuildsOneLocalAndOneRemoteEntryPerGrantingPermission) {
  auto authority =
      Authority::resolve(catalogue(), {capability({"core:default", "core:demo:allow-a"})});
  ASSERT_TRUE(authority.ok()) << authority.error().message;
  const auto& allowed = authority->allowed();
  ASSERT_EQ(allowed.size(), 2u);
  ASSERT_TRUE(allowed.contains("plugin:demo|a"));
  ASSERT_TRUE(allowed.contains("plugin:demo|b"));
  EXPECT_EQ(allowed.at("plugin:demo|a").size(), 4u);
  const auto& entries = allowed.at("plugin:demo|b");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].local);
  EXPECT_FALSE(entries[0].remote_url.has_value());
  EXPECT_FALSE(entries[1].local);
  ASSERT_TRUE(entries[1].remote_url.has_value());
  EXPECT_EQ(entries[1].remote_url->text(), "https://app.example/*");
  for (const auto& e : entries) {
    EXPECT_EQ(e.window_patterns, (std::vector<std::string>{"main", "side"}));
    EXPECT_TRUE(e.webview_patterns.empty());
  }

  // Scope rules are gathered per area from the permissions used. "plug" contributes none, so its
  // lookup gives null.
  const webshell::AreaScope* scope = authority->area_scope("core:demo");
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->allow, (std::vector<nlohmann::json>{{{"url", "x:*"}}, {{"url", "y:*"}}}));
  EXPECT_TRUE(scope->deny.empty());
  EXPECT_EQ(authority->area_scope("plug"), nullptr);
}

// The number of entries is 1 for local plus one per remote pattern. A local page is admitted only
// when local is set, and a service page only when at least one remote pattern exists.
TEST(Authority, EntriesFollowTheCapabilitysContexts) {
  struct Case {
    const char* name;
    bool local;
    std::vector<std::string> remote;
    size_t entries;
  };
  const Case cases[] = {
      {"local and one remote", true, {"https://app.example/*"}, 2},
      {"remote only", false, {"https://app.example/*"}, 1},
      {"local only", true, {}, 1},
      {"two remotes", true, {"https://app.example/*", "https://b.example/*"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto authority =
        Authority::resolve(catalogue(), {capability({"plug:allow-x"}, c.local, c.remote)});
    ASSERT_TRUE(authority.ok()) << authority.error().message;
    EXPECT_EQ(authority->allowed().at("plugin:plug|x").size(), c.entries);
    const CallingPage local{true, "webshell://localhost/index.html"};
    const CallingPage service{false, "https://app.example/desk"};
    EXPECT_EQ(authority->check("plugin:plug|x", "main", local).ok(), c.local);
    EXPECT_EQ(authority->check("plugin:plug|x", "main", service).ok(), !c.remote.empty());
  }
}

// Each message is prefixed with the capability's identifier. "loop:default" is refused because
// that area's default set names itself.
TEST(Authority, RefusesReferencesAndPatternsItCannotResolve) {
  struct Case {
    const char* name;
    CapabilityDef cap;
    const char* message;
  };
  const Case cases[] = {
      {"unknown permission", capability({"core:demo:allow-z"}),
       "capability \"test-capability\": permission \"core:demo:allow-z\" names nothing"},
      {"unknown area", capability({"nope:default"}),
       "capability \"test-capability\": permission \"nope:default\" names an unknown area"},
      {"no area", capability({"allow-a"}),
       "capability \"test-capability\": permission \"allow-a\" names no area"},
      {"default set naming itself", capability({"loop:default"}),
       "capability \"test-capability\": the default set of \"loop\" includes itself"},
      {"unreadable remote pattern", capability({"plug:allow-x"}, true, {"app.example/*"}),
       "capability \"test-capability\": invalid URL pattern \"app.example/*\": no scheme and "
       "authority"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto authority = Authority::resolve(catalogue(), {c.cap});
    ASSERT_FALSE(authority.ok());
    EXPECT_EQ(authority.error().message, c.message);
  }
}

// The context is checked first. A page not marked local must match a remote pattern, so a remote
// page showing the shell's own address is refused, as is an address that cannot be parsed. The
// window label must then match exactly, with case counted and an empty label refused. Every
// refusal gives the same message naming the key.
TEST(Authority, ChecksContextThenWindowLabel) {
  auto authority = Authority::resolve(
      catalogue(), {capability({"core:demo:allow-a"}, true, {"https://app.example/*"})});
  ASSERT_TRUE(authority.ok()) << authority.error().message;
  struct Case {
    const char* name;
    const char* key;
    const char* label;
    CallingPage page;
    bool admitted;
  };
  const CallingPage local{true, "webshell://localhost/index.html"};
  const CallingPage service{false, "https://app.example/desk?x=1#y"};
  const Case cases[] = {
      {"local page", "plugin:demo|a", "main", local, true},
      {"service page", "plugin:demo|a", "side", service, true},
      {"other origin", "plugin:demo|a", "main", {false, "https://evil.example/"}, false},
      {"remote page on the shell's address",
       "plugin:demo|a",
       "main",
       {false, "webshell://localhost/index.html"},
       false},
      {"unparsable address", "plugin:demo|a", "main", {false, "::"}, false},
      {"label in other case", "plugin:demo|a", "Main", local, false},
      {"no label", "plugin:demo|a", "", service, false},
      {"operation not granted", "plugin:demo|c", "main", local, false},
      {"unknown key", "plugin:demo|zz", "main", local, false},
      {"key in other case", "plugin:Demo|a", "main", local, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = authority->check(c.key, c.label, c.page);
    EXPECT_EQ(result.ok(), c.admitted);
    if (!result.ok()) {
      EXPECT_EQ(result.error().message, std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
  // admits checks only the label and the page, with no command key. A default-constructed
  // Authority has no entries and admits nothing.
  EXPECT_TRUE(authority->admits("main", service));
  EXPECT_FALSE(authority->admits("main", {false, "https://evil.example/"}));
  EXPECT_FALSE(Authority().admits("main", local));
}

// Catalogue errors name the area, and the permission where there is one. "default" is reserved as
// a permission name, and a permission may grant only operations that its own area lists.
TEST(Catalogue, RefusesInconsistentData) {
  struct Case {
    const char* name;
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {"not JSON", "{", "the permission catalogue is not valid JSON"},
      {"not an object", "[]", "the permission catalogue must be an object of areas"},
      {"area not an object", R"({"a": []})", "area \"a\" must be an object"},
      {"unknown member", R"({"a": {"operation": ["x"]}})",
       "area \"a\": unknown member \"operation\""},
      {"operations not texts", R"({"a": {"operations": [1]}})",
       "area \"a\": operations must be a list of texts"},
      {"operation twice", R"({"a": {"operations": ["x", "x"]}})",
       "area \"a\" lists an operation twice"},
      {"grant outside the area",
       R"({"a": {"operations": ["x"], "permissions": {"allow-y": {"operations": ["y"]}}}})",
       "area \"a\", permission \"allow-y\" grants \"y\", which is not an operation of its area"},
      {"permission named default",
       R"({"a": {"operations": ["x"], "permissions": {"default": {"operations": ["x"]}}}})",
       "area \"a\", permission \"default\": not a permission name"},
      {"scope side not a list", R"({"a": {"permissions": {"p": {"scope": {"allow": {}}}}}})",
       "area \"a\", permission \"p\": scope: allow must be a list"},
      {"default names nothing", R"({"a": {"default": ["allow-x"]}})",
       "area \"a\": the default set names the unknown permission \"allow-x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = webshell::parse_catalogue(c.json);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

// Members that are absent take defaults: local becomes true, and "remote.urls" fills remote_urls.
// Unknown members are refused at both levels. Until the identifier is read, messages say "the
// capability"; after that they quote it.
TEST(Capability, ReadsItsMembersAndRefusesOthers) {
  auto cap = webshell::parse_capability(R"({"identifier": "c", "windows": ["w"],
      "remote": {"urls": ["https://h/*"]}, "permissions": ["a:default"]})");
  ASSERT_TRUE(cap.ok()) << cap.error().message;
  EXPECT_EQ(cap->identifier, "c");
  EXPECT_EQ(cap->windows, std::vector<std::string>{"w"});
  EXPECT_TRUE(cap->local);
  EXPECT_EQ(cap->remote_urls, std::vector<std::string>{"https://h/*"});
  EXPECT_EQ(cap->permissions, std::vector<std::string>{"a:default"});

  struct Case {
    const char* name;
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {"not JSON", "", "the capability is not valid JSON"},
      {"no identifier", R"({"windows": []})", "the capability needs an identifier"},
      {"misspelt member", R"({"identifier": "c", "window": ["w"]})",
       "the capability: unknown member \"window\""},
      {"local not a boolean", R"({"identifier": "c", "local": "yes"})",
       "capability \"c\": local must be true or false"},
      {"remote member unknown", R"({"identifier": "c", "remote": {"url": []}})",
       "capability \"c\": remote: unknown member \"url\""},
      {"windows not texts", R"({"identifier": "c", "windows": "w"})",
       "capability \"c\": windows must be a list of texts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = webshell::parse_capability(c.json);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

}  // namespace

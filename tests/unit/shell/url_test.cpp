#include "webshell/url.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* name;
  const char* input;
  const char* href;  // nullptr: refused
  const char* origin = nullptr;
};

const Case kCases[] = {
    {"default http port dropped", "http://EXAMPLE.com:80/a", "http://example.com/a",
     "http://example.com"},
    {"default https port dropped, empty path", "https://example.com:443", "https://example.com/",
     "https://example.com"},
    {"other port kept", "https://example.com:8443/x?y#z", "https://example.com:8443/x?y#z",
     "https://example.com:8443"},
    {"upper-case scheme and host", "HTTPS://App.Veltora.EXAMPLE/App",
     "https://app.veltora.example/App"},
    {"backslashes are slashes", "http:\\\\example.com\\a\\b", "http://example.com/a/b"},
    {"tabs and line feeds removed", "ht\ttp://exa\nmple.com/p\tq\r", "http://example.com/pq"},
    {"outer blanks trimmed", "  http://a/  ", "http://a/"},
    {"credentials kept and encoded", "https://user:pa ss@host/", "https://user:pa%20ss@host/",
     "https://host"},
    {"user without password", "https://user@host/", "https://user@host/"},
    {"dot segments", "http://a/b/../c/./d/%2e%2E/e", "http://a/c/e"},
    {"trailing dot-dot keeps a slash", "http://a/b/c/..", "http://a/b/"},
    {"non-ASCII percent-encoded", "http://example.com/\xC3\xA4?q=\xC3\xA9#f g",
     "http://example.com/%C3%A4?q=%C3%A9#f%20g"},
    {"special query encodes the apostrophe", "http://a/?x='y'", "http://a/?x=%27y%27"},
    {"international host", "http://m\xC3\xBCnchen.de/", "http://xn--mnchen-3ya.de/"},
    {"IPv4 in hex", "http://0x7f.1/", "http://127.0.0.1/"},
    {"IPv6 compressed", "http://[0:0::1]:8090/", "http://[::1]:8090/", "http://[::1]:8090"},
    {"loopback with port", "http://127.0.0.1:8090/api/chat", "http://127.0.0.1:8090/api/chat",
     "http://127.0.0.1:8090"},
    {"shell's own origin", "webshell://LOCALHOST/index.html", "webshell://localhost/index.html",
     "webshell://localhost"},
    {"mailto keeps an opaque path", "mailto:Someone@Example.com", "mailto:Someone@Example.com",
     "null"},
    {"tel", "tel:+33 1 23", "tel:+33 1 23", "null"},
    {"query and fragment on the origin's page", "https://h/app?t=59#x", "https://h/app?t=59#x"},
    {"bare path refused", "/app", nullptr},
    {"no scheme refused", "app.veltora.example/app", nullptr},
    {"empty input refused", "", nullptr},
    {"extra slashes skipped", "https:///app", "https://app/"},
    {"empty host refused", "https://", nullptr},
    {"port without host refused", "https://:443/app", nullptr},
    {"port out of range refused", "http://host:99999/", nullptr},
    {"port with letters refused", "http://host:80a/", nullptr},
    {"blank in host refused", "http://a b/", nullptr},
    {"bad IPv4 refused", "http://1.2.3.256/", nullptr},
    {"bad IPv6 refused", "http://[1::2::3]/", nullptr},
    {"file: three slashes, empty host", "file:///etc/passwd", "file:///etc/passwd"},
    {"file: two slashes, a host", "file://h/x", "file://h/x"},
    {"file: localhost is no host", "file://LOCALHOST/x", "file:///x"},
    {"file: one slash", "file:/x", "file:///x"},
    {"file: no slash", "file:x", "file:///x"},
    {"file: four slashes keep an empty segment", "file:////x", "file:////x"},
    {"file: backslashes", "file:\\\\h\\x", "file://h/x"},
    {"file: host without path", "file://h", "file://h/"},
    {"file: nothing after the scheme", "file:", "file:///"},
    {"file: query without path", "file://h?q", "file://h/?q"},
    {"file: drive letter", "file:///C:/x", "file:///C:/x"},
    {"file: bar drive letter", "file:C|/x", "file:///C:/x"},
    {"file: drive letter in the host's place", "file://C|/x", "file:///C:/x"},
    {"file: dot-dot keeps the drive letter", "file://h/C:/../x", "file://h/C:/x"},
    {"file: dot-dot at the end keeps the drive letter", "file:///C:/..", "file:///C:/"},
    {"file: drive letter only first", "file:///x/C|/y", "file:///x/C|/y"},
    {"file: at-sign before the host refused", "file://@h/x", nullptr},
    {"file: credentials refused", "file://u:p@h/x", nullptr},
    {"file: port refused", "file://h:80/x", nullptr},
    {"file: at-sign in the path kept", "file:///@/x", "file:///@/x"},
    {"non-special host without path", "sc://h", "sc://h", "null"},
    {"non-special empty host without path", "a://", "a://"},
    {"non-special host and query", "sc://h?q", "sc://h?q"},
    {"non-special host and root path", "sc://H/", "sc://H/"},
    {"non-special credentials", "sc://u@h", "sc://u@h"},
    {"non-special at-sign and empty host refused", "sc://@/", nullptr},
    {"non-special empty credentials and host refused", "sc://:@/", nullptr},
    {"special at-sign and empty host refused", "http://u@/", nullptr},
    {"mixed-case xn-- label checked", "http://xN--a/", nullptr},
    {"mixed-case Xn-- label checked", "http://Xn--a/", nullptr},
    {"xn-- on a later label checked", "http://a.xN--a/", nullptr},
    {"upper-case punycode lowered", "http://XN--MNCHEN-3YA.de/", "http://xn--mnchen-3ya.de/"},
    {"long number then a letter is a domain", "http://9999999999999a/", "http://9999999999999a/"},
    {"long number refused", "http://9999999999999/", nullptr},
    {"hex label with junk is a domain", "http://0x1g/", "http://0x1g/"},
};

TEST(Url, ParsesAndSerialisesAsBrowsersDo) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto url = webshell::Url::parse(c.input);
    if (!c.href) {
      if (url.ok()) {
        ADD_FAILURE() << "accepted as " << url->href();
      } else {
        EXPECT_FALSE(url.error().message.empty());
      }
      continue;
    }
    if (!url.ok()) {
      ADD_FAILURE() << "refused: " << url.error().message;
      continue;
    }
    EXPECT_EQ(url->href(), c.href);
    if (c.origin) {
      EXPECT_EQ(url->origin(), c.origin);
    }
  }
}

// A serialised address is a fixed point of the parser.
TEST(Url, ReparsingTheSerialisationGivesTheSameAddress) {
  for (const auto& c : kCases) {
    if (!c.href) continue;
    SCOPED_TRACE(c.name);
    auto first = webshell::Url::parse(c.input);
    if (!first.ok()) continue;  // the table test reports it
    auto again = webshell::Url::parse(first->href());
    if (!again.ok()) {
      ADD_FAILURE() << first->href() << " refused: " << again.error().message;
      continue;
    }
    EXPECT_EQ(again->href(), first->href());
    EXPECT_EQ(again->origin(), first->origin());
    EXPECT_EQ(again->host(), first->host());
    EXPECT_EQ(again->path(), first->path());
  }
}

// Relative references, as a redirect's Location is read: the examples of
// RFC 3986, section 5.4, as the URL Standard resolves them, and its own
// rules for special schemes.
TEST(Url, ResolvesAgainstABase) {
  struct Relative {
    const char* base;
    const char* input;
    const char* href;  // nullptr: refused
  };
  constexpr const char* kBase = "http://a/b/c/d;p?q";
  // clang-format off
  const Relative cases[] = {
      {kBase, "g:h", "g:h"},
      {kBase, "g", "http://a/b/c/g"},
      {kBase, "./g", "http://a/b/c/g"},
      {kBase, "g/", "http://a/b/c/g/"},
      {kBase, "/g", "http://a/g"},
      {kBase, "//g", "http://g/"},
      {kBase, "?y", "http://a/b/c/d;p?y"},
      {kBase, "g?y", "http://a/b/c/g?y"},
      {kBase, "#s", "http://a/b/c/d;p?q#s"},
      {kBase, "g#s", "http://a/b/c/g#s"},
      {kBase, "g?y#s", "http://a/b/c/g?y#s"},
      {kBase, ";x", "http://a/b/c/;x"},
      {kBase, "", "http://a/b/c/d;p?q"},
      {kBase, ".", "http://a/b/c/"},
      {kBase, "..", "http://a/b/"},
      {kBase, "../g", "http://a/b/g"},
      {kBase, "../../../g", "http://a/g"},
      {kBase, "/./g", "http://a/g"},
      {kBase, "g.", "http://a/b/c/g."},
      {kBase, "%2e%2E/g", "http://a/b/g"},
      {kBase, "http:g", "http://a/b/c/g"},
      {kBase, "http:/g", "http://a/g"},
      {kBase, "HTTP://G/", "http://g/"},
      {kBase, "https:g", "https://g/"},
      {kBase, "\\g", "http://a/g"},
      {kBase, "\\\\g\\h", "http://g/h"},
      {kBase, " /g\t?x ", "http://a/g?x"},
      {"http://127.0.0.1:8080/redirect", "/echo?a b#frag", "http://127.0.0.1:8080/echo?a%20b#frag"},
      {"http://h/p", "q?x='y' \xC3\xA9", "http://h/q?x=%27y%27%20%C3%A9"},
      {"http://h/p#f", "#g", "http://h/p#g"},
      {"http://h/p#f", "", "http://h/p"},
      {"http://u:p@h:81/a/b", "c", "http://u:p@h:81/a/c"},
      {"http://u:p@h/a", "//v@other:82/x", "http://v@other:82/x"},
      {"https://h/a", "//", nullptr},
      {"https://h/a", "//bad host/", nullptr},
      {"sc://h/a/b", "c", "sc://h/a/c"},
      {"sc://h/a/b", "\\c", "sc://h/a/\\c"},
      {"sc://h", "c", "sc://h/c"},
      {"sc://h/a", "sc:c", "sc:c"},
      {"mailto:x", "#f", "mailto:x#f"},
      {"mailto:x", "y", nullptr},
      {"file:///a/b", "c", nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.input);
    auto base = webshell::Url::parse(c.base);
    ASSERT_TRUE(base.ok()) << base.error().message;
    auto url = webshell::Url::parse(c.input, *base);
    if (!c.href) {
      EXPECT_FALSE(url.ok()) << "accepted as " << url->href();
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->href(), c.href);
    // What the relay reads of it matches its serialisation.
    auto again = webshell::Url::parse(url->href());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->path(), url->path());
    EXPECT_EQ(again->query(), url->query());
  }
}

TEST(Url, ExposesItsParts) {
  auto url = webshell::Url::parse("https://u:p@Host.example:8443/a/b?q=1#frag");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->host(), "host.example");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "frag");

  auto bare = webshell::Url::parse("https://host.example");
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->port().has_value());
  EXPECT_FALSE(bare->query().has_value());
  EXPECT_FALSE(bare->fragment().has_value());
}

}  // namespace

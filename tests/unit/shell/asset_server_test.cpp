/*
 * Tests for the embedded asset layer. A Table helper builds an AssetTable of Brotli-compressed
 * bodies, global CSP hashes and per-page hash lists. TableAssetProvider decodes entries on
 * request. AssetServer maps a request path to a key through asset_key and a chain of fallbacks,
 * serves the decoded body, and for HTML pages fills the nonce placeholders and builds a
 * Content-Security-Policy with build_page_policy. The tests pin down how policies merge, how paths
 * decode into keys, the fallback order, content types, fresh nonces on each serving, and the
 * refusal of streams that do not decode to the declared size.
 */
#include "webshell/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <charconv>
#include <deque>
#include <regex>
#include <set>

namespace {

using webshell::AssetServer;
using webshell::CspHash;
using webshell::CspHashKind;

// Sizes the buffer to the encoder's worst-case bound, then shrinks it to the length the encoder
// writes back through size. A failed compression is only recorded by EXPECT_TRUE, and the buffer
// is still returned.
std::vector<uint8_t> compress(std::string_view text) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A table in the generated form, built from texts.
class Table {
 public:
  // The stored stream and the declared size are taken as given, with no check that they agree.
  // This lets tests pair a stream with a cut-short body or a wrong size to exercise the provider's
  // refusals. The asset entry refers to the key and stream just appended.
  Table& add(std::string key, std::vector<uint8_t> stored, size_t size) {
    keys_.push_back(std::move(key));
    streams_.push_back(std::move(stored));
    assets_.push_back({keys_.back(), streams_.back(), size});
    return *this;
  }
  // Stores the compressed body together with its true length, so the provider can decode it.
  Table& text(std::string key, std::string_view body) {
    return add(std::move(key), compress(body), body.size());
  }
  // Global hashes apply to every key; the provider lists them before any page-specific hashes.
  Table& global(CspHash h) {
    global_.push_back(h);
    return *this;
  }
  // Unlike add, the key view is not copied into keys_; every call in these tests passes a string
  // literal.
  Table& page(std::string_view key, std::vector<CspHash> hashes) {
    lists_.push_back(std::move(hashes));
    pages_.push_back({key, lists_.back()});
    return *this;
  }
  // Each provider in these tests is built from a Table that stays in scope for the rest of the
  // test.
  webshell::AssetTable table() const { return {assets_, global_, pages_}; }

 private:
  // Deques keep the element addresses that the spans hold.
  std::deque<std::string> keys_;
  std::deque<std::vector<uint8_t>> streams_;
  std::vector<webshell::EmbeddedAsset> assets_;
  std::vector<CspHash> global_;
  std::deque<std::vector<CspHash>> lists_;
  std::vector<webshell::PageHashes> pages_;
};

// The configured policy has a style-src but no script-src. The first policy case shows that an
// existing directive is extended in place, while a missing one is appended at the end.
constexpr char kPolicy[] =
    "default-src * 'unsafe-inline' 'unsafe-eval' data: blob:; connect-src *; img-src * data: "
    "blob:; style-src * 'unsafe-inline'; font-src * data:; frame-src *; media-src * blob:";
// These hash texts are only compared as text, so they need not be real digests.
constexpr CspHash kWidgetHash{CspHashKind::Script, "'sha256-W'"};
constexpr CspHash kPageHash{CspHashKind::Script, "'sha256-P'"};

// What the cases establish: 'self' is added once, then nonces in the order given, then hashes.
// Style hashes go to style-src and script hashes to script-src. When nothing is to be added, the
// directive is left untouched, with no 'self'. If a directive appears twice, the later value is
// kept at the earlier position, so "img-src a; font-src f; img-src b c" becomes "img-src b c;
// font-src f". Runs of blanks collapse, and empty parts are dropped. The nonce
// 18446744073709551615 is the largest unsigned 64-bit value.
TEST(PagePolicy, CompletesScriptAndStyleDirectives) {
  struct Case {
    const char* name;
    const char* configured;
    std::vector<CspHash> hashes;
    std::vector<std::string> script_nonces, style_nonces;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"the configured policy with the widget page's hashes and style nonce", kPolicy,
       {kWidgetHash, kPageHash}, {}, {"18446744073709551615"},
       "default-src * 'unsafe-inline' 'unsafe-eval' data: blob:; connect-src *; img-src * data: "
       "blob:; style-src * 'unsafe-inline' 'self' 'nonce-18446744073709551615'; font-src * "
       "data:; frame-src *; media-src * blob:; script-src 'self' 'sha256-W' 'sha256-P'"},
      {"nothing to add leaves both directives alone", "default-src *; style-src *", {}, {}, {},
       "default-src *; style-src *"},
      {"script nonces in page order before the hashes", "script-src https://x", {kPageHash},
       {"1", "2"}, {}, "script-src https://x 'self' 'nonce-1' 'nonce-2' 'sha256-P'"},
      {"'self' is not listed twice", "script-src 'self'", {}, {"7"}, {},
       "script-src 'self' 'nonce-7'"},
      {"a style hash goes to style-src", "img-src *", {{CspHashKind::Style, "'sha256-S'"}}, {},
       {}, "img-src *; style-src 'self' 'sha256-S'"},
      {"a later directive replaces an earlier one", "img-src a; font-src f; img-src b c", {},
       {}, {}, "img-src b c; font-src f"},
      {"blanks and empty parts", "  default-src   *  ;; img-src\tdata: ;", {}, {}, {},
       "default-src *; img-src data:"},
      {"an empty policy gets the directives it needs", "", {kWidgetHash}, {}, {"3"},
       "script-src 'self' 'sha256-W'; style-src 'self' 'nonce-3'"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(webshell::build_page_policy(c.configured, c.hashes, c.script_nonces, c.style_nonces),
              c.expected);
  }
}

// The key is formed in three steps. An empty path or "/" becomes "/index.html". Exactly one
// trailing slash is dropped, so "/a/b//" keeps one. The rest is then percent-decoded, which is why
// a decoded %2F survives. Escapes that are not two hex digits stay literal. Bytes that do not form
// valid UTF-8 become U+FFFD: "%C0%AF" gives two replacement characters, while "%E2%82A" gives one
// followed by the A.
TEST(AssetKey, DropsOneSlashAndDecodes) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/widget", "/widget"},
      {"/widget/", "/widget"},
      {"/a/b//", "/a/b/"},
      {"//", "/"},
      {"/wid%67et%2Ehtml", "/widget.html"},
      {"/caf%C3%A9", "/caf\u00e9"},
      {"/x%2F", "/x/"},  // the slash is dropped before decoding
      {"/%zz%4", "/%zz%4"},
      {"/%FF", "/\uFFFD"},
      {"/%E2%82A", "/\uFFFDA"},
      {"/%C0%AF", "/\uFFFD\uFFFD"},
      {"/%ED%A0%80", "/\uFFFD\uFFFD\uFFFD"},  // a surrogate's bytes
      {"/%F0%9F%98%80", "/\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(webshell::asset_key(c.path), c.key);
  }
}

constexpr std::string_view kBroken = "<p>broken</p>";

// Dropping the final byte leaves a stream that fails to decode. The tests use it to show that an
// undecodable asset counts as absent.
std::vector<uint8_t> broken_stream() {
  auto s = compress(kBroken);
  s.pop_back();  // cut short
  return s;
}

// From the cases, the lookup order is: the decoded key itself, then key + ".html", then key +
// "/index.html", and finally "/index.html" as the loading page. "/broken" skips "/broken.html"
// because that stream does not decode, and lands on the folder index. Dot segments are not
// resolved, so "/../widget.html" finds nothing and falls back to the loading page.
TEST(AssetServer, LooksUpWithTheFallbacks) {
  Table t;
  t.text("/index.html", "loading")
      .text("/widget.html", "widget")
      .text("/orrabot-widget.js", "script")
      .text("/docs/index.html", "docs")
      .add("/broken.html", broken_stream(), kBroken.size())
      .text("/broken/index.html", "broken folder");
  webshell::TableAssetProvider provider(t.table());
  AssetServer server(provider, kPolicy, true);
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/widget", "/widget.html"},
      {"/widget/", "/widget.html"},
      {"/widget.html", "/widget.html"},
      {"/wid%67et", "/widget.html"},
      {"/Widget.html", "/index.html"},  // keys match exactly
      {"/orrabot-widget.js", "/orrabot-widget.js"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/nothing/here", "/index.html"},
      {"/../widget.html", "/index.html"},
      {"/broken", "/broken/index.html"},  // its .html does not decode: next fallback
      {"/broken.html", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto served = server.serve(c.path);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, c.key);
    // These bodies contain no placeholders, so the served body must equal exactly what the
    // provider decodes for the chosen key.
    EXPECT_EQ(served->body, provider.get(c.key));
  }
}

// With no "/index.html", the last fallback is gone, so an unknown path and the root both return
// nothing.
TEST(AssetServer, WithoutTheLoadingPageAnUnknownPathFindsNothing) {
  Table t;
  t.text("/widget.html", "widget");
  webshell::TableAssetProvider provider(t.table());
  AssetServer server(provider, kPolicy, true);
  EXPECT_FALSE(server.serve("/nothing"));
  EXPECT_FALSE(server.serve("/"));
  EXPECT_TRUE(server.serve("/widget"));
}

// Only HTML gets a policy and placeholder replacement. The script is served byte for byte even
// though it contains the style placeholder, and an unknown extension gets
// application/octet-stream.
TEST(AssetServer, PagesGetThePolicyAndTheScriptNone) {
  Table t;
  t.text("/widget.html", "<style nonce=\"%%VELTORA_STYLE_NONCE%%\"></style>")
      .text("/orrabot-widget.js", "'use strict'; // %%VELTORA_STYLE_NONCE%%")
      .text("/notes.txt", "text")
      .global(kWidgetHash)
      .page("/widget.html", {kPageHash});
  webshell::TableAssetProvider provider(t.table());
  AssetServer server(provider, kPolicy, true);

  auto script = server.serve("/orrabot-widget.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_FALSE(script->content_security_policy);
  EXPECT_EQ(script->body, "'use strict'; // %%VELTORA_STYLE_NONCE%%");  // served as stored

  auto page = server.serve("/widget");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html");
  ASSERT_TRUE(page->content_security_policy);
  std::smatch m;
  // regex_match must cover the whole body, so the placeholder has to be replaced by the nonce's
  // digits alone.
  ASSERT_TRUE(std::regex_match(page->body, m, std::regex("<style nonce=\"([0-9]+)\"></style>")));
  // The page's policy lists the global hash before the page's own hash, and uses the same nonce
  // that was put into the body.
  EXPECT_EQ(*page->content_security_policy,
            webshell::build_page_policy(kPolicy, std::vector{kWidgetHash, kPageHash}, {},
                                        std::vector{m[1].str()}));

  auto other = server.serve("/notes.txt");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->content_type, "application/octet-stream");
  EXPECT_FALSE(other->content_security_policy);
}

TEST(AssetServer, WithoutPolicyChangesPagesKeepTheConfiguredPolicy) {
  Table t;
  t.text("/index.html", "<style nonce=\"%%VELTORA_STYLE_NONCE%%\"></style>").global(kWidgetHash);
  webshell::TableAssetProvider provider(t.table());
  // When the last constructor argument is false, pages get the configured policy exactly, with no
  // nonces or hashes added, even though a global hash exists.
  AssetServer server(provider, kPolicy, false);
  auto page = server.serve("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_security_policy, kPolicy);
}

// Collects every nonce attribute value in the order it appears in the text.
std::vector<std::string> nonces_in(const std::string& text) {
  std::vector<std::string> found;
  std::regex nonce("nonce=\"([^\"]*)\"");
  for (std::sregex_iterator it(text.begin(), text.end(), nonce), end; it != end; ++it)
    found.push_back((*it)[1].str());
  return found;
}

// Each placeholder gets its own nonce, even when several share a kind. The style nonces go to
// style-src in body order, and the script nonce goes to script-src.
TEST(AssetServer, EveryServingMakesNewNoncesForEveryPlaceholder) {
  Table t;
  t.text(
      "/index.html",
      "<style nonce=\"%%VELTORA_STYLE_NONCE%%\"></style><style nonce=\"%%VELTORA_STYLE_NONCE%%\">"
      "</style><script nonce=\"%%VELTORA_SCRIPT_NONCE%%\"></script>");
  webshell::TableAssetProvider provider(t.table());
  AssetServer server(provider, kPolicy, true);

  std::set<std::string> all;
  for (int serving = 0; serving < 2; ++serving) {
    auto page = server.serve("/");
    ASSERT_TRUE(page);
    const auto nonces = nonces_in(page->body);
    ASSERT_EQ(nonces.size(), 3u);
    for (const auto& n : nonces) {
      SCOPED_TRACE(n);
      // Decimal, no leading zeros, an unsigned 64-bit number.
      EXPECT_TRUE(std::regex_match(n, std::regex("0|[1-9][0-9]{0,19}")));
      uint64_t value = 0;
      auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
      EXPECT_EQ(ec, std::errc());
      EXPECT_EQ(end, n.data() + n.size());
      all.insert(n);
    }
    const std::string& header = *page->content_security_policy;
    EXPECT_NE(header.find("style-src * 'unsafe-inline' 'self' 'nonce-" + nonces[0] + "' 'nonce-" +
                          nonces[1] + "'"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find("script-src 'self' 'nonce-" + nonces[2] + "'"), std::string::npos)
        << header;
  }
  // Two servings times three placeholders gives six; a smaller set means some nonce was repeated.
  EXPECT_EQ(all.size(), 6u) << "a nonce came back";
}

// get decodes on every call, so asking twice for the same key gives the same text. It returns
// nothing when the stream is cut short, has a trailing extra byte, is not Brotli at all, or
// decodes to a length other than the declared one ("longer" is 6 bytes against 5, "short" is 5
// against 6). It also returns nothing for a key that differs only in case or lacks the leading
// slash.
TEST(TableAssetProvider, DecodesEveryCallAndListsHashes) {
  auto trailing = compress("text");
  trailing.push_back(0);
  Table t;
  t.text("/a.html", "first")
      .text("/b.js", "second")
      .add("/cut.html", broken_stream(), kBroken.size())
      .add("/trailing.html", trailing, 4)
      .add("/garbage.html", {0xff, 0xff, 0xff, 0xff}, 4)
      .add("/longer.html", compress("longer"), 5)
      .add("/shorter.html", compress("short"), 6)
      .global(kWidgetHash)
      .page("/a.html", {kPageHash, {CspHashKind::Style, "'sha256-S'"}});
  webshell::TableAssetProvider provider(t.table());

  EXPECT_EQ(provider.get("/a.html"), "first");
  EXPECT_EQ(provider.get("/a.html"), "first");
  EXPECT_EQ(provider.get("/b.js"), "second");
  for (const char* key : {"/cut.html", "/trailing.html", "/garbage.html", "/longer.html",
                          "/shorter.html", "/A.html", "a.html"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(provider.get(key));
  }

  auto texts = [](const std::vector<CspHash>& hashes) {
    std::vector<std::string_view> out;
    for (const auto& h : hashes) out.push_back(h.text);
    return out;
  };
  // Global hashes come first, then the page's own hashes in listed order, each keeping its kind. A
  // key with no page list gets only the global ones.
  EXPECT_EQ(texts(provider.csp_hashes("/a.html")),
            (std::vector<std::string_view>{"'sha256-W'", "'sha256-P'", "'sha256-S'"}));
  EXPECT_EQ(provider.csp_hashes("/a.html")[2].kind, CspHashKind::Style);
  EXPECT_EQ(texts(provider.csp_hashes("/b.js")), (std::vector<std::string_view>{"'sha256-W'"}));

  std::vector<std::pair<std::string, std::string>> seen;
  // for_each visits entries in table order and passes an empty string for each entry that does not
  // decode, rather than skipping it.
  provider.for_each(
      [&](std::string_view key, const std::string& bytes) { seen.emplace_back(key, bytes); });
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/a.html", "first"},  {"/b.js", "second"},  {"/cut.html", ""},    {"/trailing.html", ""},
      {"/garbage.html", ""}, {"/longer.html", ""}, {"/shorter.html", ""}};
  EXPECT_EQ(seen, expected);
}

}  // namespace

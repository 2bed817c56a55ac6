#include "embedder.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "webshell/context.hpp"

namespace {

using embedder::FileKind;

const embedder::Settings kSettings = {
    {"VELTORA_SERVICE_ORIGIN", "http://127.0.0.1:18765"},
    {"VELTORA_GATEWAY_URL", "http://h\"x/</script><!--${a}"},
    {"VELTORA_GATEWAY_API_KEY", ""},
};

TEST(Escaping, KeepsOnlyTheSafeCharacters) {
  struct Case {
    const char* value;
    const char* script;
    const char* html;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8090", "http://127.0.0.1:8090", "http://127.0.0.1:8090"},
      {"", "", ""},
      {"a\"b'c`d", "a\\u0022b\\u0027c\\u0060d", "a&#x22;b&#x27;c&#x60;d"},
      {"</script>", "\\u003C/script\\u003E", "&#x3C;/script&#x3E;"},
      {"${x}\\", "\\u0024\\u007Bx\\u007D\\u005C", "&#x24;&#x7B;x&#x7D;&#x5C;"},
      {"a&b c", "a\\u0026b\\u0020c", "a&#x26;b&#x20;c"},
      {"\n\r\u2028", "\\u000A\\u000D\\u2028", "&#xA;&#xD;&#x2028;"},
      {"\u00e9\U0001F600", "\\u00E9\\uD83D\\uDE00", "&#xE9;&#x1F600;"},
      {"http://[::1]:80", "http://\\u005B::1\\u005D:80", "http://&#x5B;::1&#x5D;:80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(embedder::escape_for_script(c.value), c.script);
    EXPECT_EQ(embedder::escape_for_html(c.value), c.html);
  }
  EXPECT_THROW(embedder::escape_for_script("\xff"), std::runtime_error);
  EXPECT_THROW(embedder::escape_for_html("a\xc3"), std::runtime_error);
}

TEST(Fill, EscapesForWhereTheTokenStands) {
  struct Case {
    const char* name;
    FileKind kind;
    const char* input;
    const char* text;
    std::vector<std::string> scripts;
  };
  // clang-format off
  const Case cases[] = {
      {"attribute and inline script", FileKind::Html,
       "<meta content=\"0;url=%%VELTORA_SERVICE_ORIGIN%%/app\">"
       "<script>a(\"%%VELTORA_GATEWAY_URL%%\", '%%VELTORA_GATEWAY_API_KEY%%');</script>",
       "<meta content=\"0;url=http://127.0.0.1:18765/app\">"
       "<script>a(\"http://h\\u0022x/\\u003C/script\\u003E\\u003C\\u0021--\\u0024\\u007Ba\\u007D\", "
       "'');</script>",
       {"a(\"http://h\\u0022x/\\u003C/script\\u003E\\u003C\\u0021--\\u0024\\u007Ba\\u007D\", '');"}},
      {"text outside scripts is HTML-escaped", FileKind::Html, "<p>%%VELTORA_GATEWAY_URL%%</p>",
       "<p>http://h&#x22;x/&#x3C;/script&#x3E;&#x3C;&#x21;--&#x24;&#x7B;a&#x7D;</p>", {}},
      {"nonce placeholders stay for the shell", FileKind::Html,
       "<style nonce=\"%%VELTORA_STYLE_NONCE%%\">p{}</style>"
       "<script nonce=\"%%VELTORA_SCRIPT_NONCE%%\">x</script>",
       "<style nonce=\"%%VELTORA_STYLE_NONCE%%\">p{}</style>"
       "<script nonce=\"%%VELTORA_SCRIPT_NONCE%%\">x</script>",
       {"x"}},
      {"only scripts without src, in page order", FileKind::Html,
       "<script src=\"w.js\"></script><SCRIPT type=module>one</SCRIPT ><script\n>two</script>",
       "<script src=\"w.js\"></script><SCRIPT type=module>one</SCRIPT ><script\n>two</script>",
       {"one", "two"}},
      {"a script ends at its own end tag only", FileKind::Html,
       "<script>a = '</scripts>'; b = '</div>';</script>",
       "<script>a = '</scripts>'; b = '</div>';</script>", {"a = '</scripts>'; b = '</div>';"}},
      {"no scripts in comments or attribute values", FileKind::Html,
       "<!-- <script>no</script> --><div title=\"<script>no</script>\" data-x='>'></div>",
       "<!-- <script>no</script> --><div title=\"<script>no</script>\" data-x='>'></div>", {}},
      {"line ends as the parser reads them", FileKind::Html, "<script>a\r\nb\rc\n</script>",
       "<script>a\r\nb\rc\n</script>", {"a\nb\nc\n"}},
      {"an empty inline script", FileKind::Html, "<script></script>", "<script></script>", {""}},
      {"a script file is all script text", FileKind::Script,
       "var u = \"%%VELTORA_GATEWAY_URL%%\";",
       "var u = \"http://h\\u0022x/\\u003C/script\\u003E\\u003C\\u0021--\\u0024\\u007Ba\\u007D\";", {}},
      {"other files are untouched", FileKind::Other, "%%VELTORA_NOPE", "%%VELTORA_NOPE", {}},
      {"other %% text is left alone", FileKind::Html, "<p>50%% %%OTHER%%</p>",
       "<p>50%% %%OTHER%%</p>", {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto filled = embedder::fill(c.input, c.kind, kSettings);
    EXPECT_EQ(filled.text, c.text);
    EXPECT_EQ(filled.inline_scripts, c.scripts);
  }
}

TEST(Fill, RefusesWhatWouldBreakAPage) {
  struct Case {
    const char* name;
    FileKind kind;
    const char* input;
  };
  const Case cases[] = {
      {"unknown token", FileKind::Html, "<p>%%VELTORA_SERVICE_ORIGN%%</p>"},
      {"unfinished token", FileKind::Html, "<p>%%VELTORA_SERVICE_ORIGIN</p>"},
      {"setting in a style element", FileKind::Html,
       "<style>a{background:url(%%VELTORA_SERVICE_ORIGIN%%)}</style>"},
      {"nonce in script text", FileKind::Html, "<script>n = '%%VELTORA_SCRIPT_NONCE%%';</script>"},
      {"nonce in style text", FileKind::Html, "<style>/* %%VELTORA_STYLE_NONCE%% */</style>"},
      {"nonce in a script file", FileKind::Script, "// %%VELTORA_STYLE_NONCE%%"},
      {"comment opener in a script", FileKind::Html, "<script>a = '<!--';</script>"},
      {"unclosed script", FileKind::Html, "<script>a"},
      {"unclosed attribute", FileKind::Html, "<div title=\"a>"},
      {"unclosed comment", FileKind::Html, "<!-- a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(embedder::fill(c.input, c.kind, kSettings), std::runtime_error);
  }
}

TEST(ScriptHash, IsSha256InBase64) {
  EXPECT_EQ(embedder::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // Accepted by WebKit for this inline script.
  EXPECT_EQ(embedder::script_hash("window.listed=1;"),
            "'sha256-kvQTTTF5lldMFoqzRfQnnsG0VeOzpbVBp/v44r6z9dE='");
  EXPECT_EQ(embedder::script_hash("x").size(), 53u);
  EXPECT_EQ(embedder::crlf_to_lf("a\r\nb\rc\r\n\n"), "a\nb\rc\n\n");
}

TEST(Brotli, StoredBytesDecodeToTheFile) {
  const std::string text = std::string(5000, 'a') + "\u00e9\r\n" + std::string(3, '\0');
  for (auto kind : {FileKind::Html, FileKind::Other}) {
    auto stored = embedder::brotli_compress(text, kind);
    EXPECT_LT(stored.size(), text.size());
    EXPECT_EQ(webshell::brotli_decode(stored, text.size()), text);
    EXPECT_FALSE(webshell::brotli_decode(stored, text.size() - 1));
    EXPECT_FALSE(webshell::brotli_decode(stored, text.size() + 1));
  }
  EXPECT_EQ(webshell::brotli_decode(embedder::brotli_compress("", FileKind::Html), 0), "");
}

}  // namespace

#include "embedder.hpp"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "webshell/asset_server.hpp"

namespace embedder {

namespace {

constexpr std::string_view kTokenStart = "%%VELTORA_";

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool starts_with_nocase(std::string_view s, size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[at + i]) != prefix[i]) return false;
  return true;
}

bool is_safe(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == ':' || c == '/';
}

std::vector<uint32_t> code_points(std::string_view value) {
  std::vector<uint32_t> out;
  const char* end = value.data() + value.size();
  for (const char* p = value.data(); p < end;) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
      fail("a setting is not valid UTF-8");
    out.push_back(c);
    p = g_utf8_next_char(p);
  }
  return out;
}

std::string hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

enum class Context { Html, ScriptText, StyleText };

struct Region {
  size_t begin, end;
  Context context;
  bool inline_script;  // a script element without src
};

// Skips a start tag's attributes from |i| (just after the name); returns
// the index after its ">" and whether it has an attribute named |attr|.
size_t skip_attributes(std::string_view s, size_t i, std::string_view attr, bool& has_attr) {
  has_attr = false;
  while (i < s.size()) {
    while (i < s.size() && (is_space(s[i]) || s[i] == '/')) ++i;
    if (i >= s.size()) break;
    if (s[i] == '>') return i + 1;
    size_t name_start = i;
    while (i < s.size() && !is_space(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') ++i;
    std::string name(s.substr(name_start, i - name_start));
    std::transform(name.begin(), name.end(), name.begin(), lower);
    if (name == attr) has_attr = true;
    while (i < s.size() && is_space(s[i])) ++i;
    if (i < s.size() && s[i] == '=') {
      ++i;
      while (i < s.size() && is_space(s[i])) ++i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        size_t close = s.find(s[i], i + 1);
        if (close == std::string_view::npos) fail("an attribute value is not closed");
        i = close + 1;
      } else {
        while (i < s.size() && !is_space(s[i]) && s[i] != '>') ++i;
      }
    }
  }
  fail("a tag is not closed");
}

// Splits a page into HTML text and the raw text of script and style
// elements. Pages must keep "<!--" out of their scripts: it changes where
// the HTML parser ends a script.
std::vector<Region> regions_of(std::string_view s) {
  std::vector<Region> regions;
  size_t text_start = 0, i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    if (s.substr(i, 4) == "<!--") {
      size_t close = s.find("-->", i + 4);
      if (close == std::string_view::npos) fail("a comment is not closed");
      i = close + 3;
      continue;
    }
    if (i + 1 >= s.size() || !is_alpha(s[i + 1])) {
      ++i;
      continue;
    }
    size_t name_end = i + 1;
    while (name_end < s.size() && !is_space(s[name_end]) && s[name_end] != '/' &&
           s[name_end] != '>')
      ++name_end;
    std::string name(s.substr(i + 1, name_end - i - 1));
    std::transform(name.begin(), name.end(), name.begin(), lower);
    bool has_src = false;
    size_t content = skip_attributes(s, name_end, "src", has_src);
    if (name != "script" && name != "style") {
      i = content;
      continue;
    }
    // Raw text up to the first matching end tag.
    const std::string end_tag = "</" + name;
    size_t close = content;
    for (;; ++close) {
      close = s.find("</", close);
      if (close == std::string_view::npos) fail("a <" + name + "> element is not closed");
      size_t after = close + end_tag.size();
      if (starts_with_nocase(s, close, end_tag) &&
          (after >= s.size() || is_space(s[after]) || s[after] == '/' || s[after] == '>'))
        break;
    }
    std::string_view raw = s.substr(content, close - content);
    if (name == "script" && raw.find("<!--") != std::string_view::npos)
      fail("a script holds \"<!--\"");
    regions.push_back({text_start, content, Context::Html, false});
    regions.push_back({content, close, name == "script" ? Context::ScriptText : Context::StyleText,
                       name == "script" && !has_src});
    text_start = i = close;
  }
  regions.push_back({text_start, s.size(), Context::Html, false});
  return regions;
}

std::string fill_region(std::string_view text, Context context, const Settings& settings) {
  std::string out;
  size_t i = 0, at;
  while ((at = text.find(kTokenStart, i)) != std::string_view::npos) {
    out.append(text.substr(i, at - i));
    size_t close = text.find("%%", at + 2);
    if (close == std::string_view::npos) fail("an unfinished token");
    std::string_view token = text.substr(at, close + 2 - at);
    std::string_view name = token.substr(2, token.size() - 4);
    if (token == webshell::kStyleNoncePlaceholder || token == webshell::kScriptNoncePlaceholder) {
      if (context != Context::Html)
        fail(std::string(token) +
             " stands in script or style text: it belongs in a nonce attribute");
      out.append(token);
    } else if (auto setting = settings.find(name); setting != settings.end()) {
      if (context == Context::StyleText) fail(std::string(token) + " stands in a style element");
      out += context == Context::ScriptText ? escape_for_script(setting->second)
                                            : escape_for_html(setting->second);
    } else {
      fail("unknown token " + std::string(token));
    }
    i = close + 2;
  }
  out.append(text.substr(i));
  return out;
}

// The HTML parser's view of line ends: CR LF and lone CR become LF.
std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

// A C++ string literal; octal escapes cannot run into the next character.
std::string cpp_literal(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace

FileKind kind_of(std::string_view key) {
  if (ends_with(key, ".html")) return FileKind::Html;
  if (ends_with(key, ".js")) return FileKind::Script;
  return FileKind::Other;
}

std::string escape_for_script(std::string_view value) {
  std::string out;
  for (uint32_t c : code_points(value)) {
    if (is_safe(c)) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      out += "\\u" + hex(c, 4);
    } else {
      const uint32_t v = c - 0x10000;
      out += "\\u" + hex(0xD800 + (v >> 10), 4) + "\\u" + hex(0xDC00 + (v & 0x3FF), 4);
    }
  }
  return out;
}

std::string escape_for_html(std::string_view value) {
  std::string out;
  for (uint32_t c : code_points(value)) {
    if (is_safe(c))
      out += static_cast<char>(c);
    else
      out += "&#x" + hex(c, 1) + ";";
  }
  return out;
}

FilledFile fill(std::string_view text, FileKind kind, const Settings& settings) {
  FilledFile filled;
  if (kind == FileKind::Other) {
    filled.text = text;
    return filled;
  }
  if (kind == FileKind::Script) {
    // The nonce placeholders are filled in pages only.
    if (text.find(webshell::kStyleNoncePlaceholder) != std::string_view::npos ||
        text.find(webshell::kScriptNoncePlaceholder) != std::string_view::npos)
      fail("a nonce placeholder stands in a script file");
    filled.text = fill_region(text, Context::ScriptText, settings);
    return filled;
  }
  for (const Region& r : regions_of(text)) {
    std::string part = fill_region(text.substr(r.begin, r.end - r.begin), r.context, settings);
    if (r.inline_script) filled.inline_scripts.push_back(normalize_newlines(part));
    filled.text += part;
  }
  return filled;
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string script_hash(std::string_view text) {
  guint8 digest[32];
  gsize length = sizeof digest;
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()),
                    static_cast<gssize>(text.size()));
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string hash = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return hash;
}

std::vector<uint8_t> brotli_compress(std::string_view text, FileKind kind) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  size_t size = out.size();
  // The smallest window that holds the whole file: the decoder's ring
  // buffer follows the window, and a 4 MB one costs more than decoding.
  int window = BROTLI_MIN_WINDOW_BITS;
  while (window < BROTLI_MAX_WINDOW_BITS && (size_t{1} << window) - 16 < text.size()) ++window;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window,
                             kind == FileKind::Other ? BROTLI_MODE_GENERIC : BROTLI_MODE_TEXT,
                             text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                             out.data()))
    fail("Brotli compression failed");
  out.resize(size);
  return out;
}

std::string table_source(const std::vector<TableEntry>& entries,
                         const std::vector<std::string>& global_hashes) {
  std::string s =
      "// Generated by asset_embedder from the front-end files; do not edit.\n"
      "#include <cstdint>\n\n#include \"assets.hpp\"\n\n"
      "namespace veltora {\nnamespace {\n\n"
      "using webshell::CspHash;\nusing webshell::CspHashKind;\n\n";
  auto hash_list = [&](const std::string& name, const std::vector<std::string>& hashes) {
    if (hashes.empty()) {
      s += "constexpr std::span<const CspHash> " + name + ";\n";
      return;
    }
    s += "constexpr CspHash " + name + "[] = {\n";
    for (const auto& h : hashes) s += "    {CspHashKind::Script, " + cpp_literal(h) + "},\n";
    s += "};\n";
  };
  for (size_t n = 0; n < entries.size(); ++n) {
    const TableEntry& e = entries[n];
    s += "// " + e.key + ": " + std::to_string(e.decoded_size) + " bytes, stored in " +
         std::to_string(e.stored.size()) + ".\n";
    s += "constexpr uint8_t kStored" + std::to_string(n) + "[] = {";
    for (size_t i = 0; i < e.stored.size(); ++i) {
      s += i % 16 == 0 ? "\n    " : " ";
      s += "0x" + hex(e.stored[i], 2) + ",";
    }
    s += "\n};\n";
    if (!e.page_hashes.empty()) hash_list("kPageHashes" + std::to_string(n), e.page_hashes);
    s += "\n";
  }
  hash_list("kGlobalHashes", global_hashes);
  if (entries.empty()) {
    s += "\nconstexpr std::span<const webshell::EmbeddedAsset> kAssets;\n";
  } else {
    s += "\nconstexpr webshell::EmbeddedAsset kAssets[] = {\n";
    for (size_t n = 0; n < entries.size(); ++n)
      s += "    {" + cpp_literal(entries[n].key) + ", kStored" + std::to_string(n) + ", " +
           std::to_string(entries[n].decoded_size) + "},\n";
    s += "};\n";
  }
  bool any_page = std::any_of(entries.begin(), entries.end(),
                              [](const TableEntry& e) { return !e.page_hashes.empty(); });
  if (any_page) {
    s += "\nconstexpr webshell::PageHashes kPages[] = {\n";
    for (size_t n = 0; n < entries.size(); ++n)
      if (!entries[n].page_hashes.empty())
        s += "    {" + cpp_literal(entries[n].key) + ", kPageHashes" + std::to_string(n) + "},\n";
    s += "};\n";
  } else {
    s += "\nconstexpr std::span<const webshell::PageHashes> kPages;\n";
  }
  s += "\n}  // namespace\n\n"
       "webshell::AssetTable embedded_assets() { return {kAssets, kGlobalHashes, kPages}; }\n\n"
       "}  // namespace veltora\n";
  return s;
}

}  // namespace embedder

// The build-time asset embedder's rules: filling the build settings into
// the front-end files, finding the pages' inline scripts, hashing,
// compressing and writing the generated C++ table. A broken input is a
// build error: these functions throw std::runtime_error with the reason.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace embedder {

// Setting name ("VELTORA_SERVICE_ORIGIN") to its value; the token for it is
// the name between "%%" pairs.
using Settings = std::map<std::string, std::string, std::less<>>;

enum class FileKind { Html, Script, Other };

// ".html" pages, ".js" scripts; other files are embedded untouched.
FileKind kind_of(std::string_view key);

// A value written for where its token stands: every character but ASCII
// letters, digits and "-._~:/" as "\uXXXX" (script) or "&#xH;" (HTML).
std::string escape_for_script(std::string_view value);
std::string escape_for_html(std::string_view value);

struct FilledFile {
  std::string text;
  // The inline scripts of a page, in page order, as the browser hashes
  // them (after filling, line ends normalised to LF).
  std::vector<std::string> inline_scripts;
};

// Replaces each setting token by its escaped value. In a page, a token in
// an inline script's text gets script escaping, a token elsewhere HTML
// escaping; a token in a style element is refused. The nonce placeholders
// are left for the shell and are allowed only outside script and style
// text. Any other "%%VELTORA_" text is refused.
FilledFile fill(std::string_view text, FileKind kind, const Settings& settings);

// CR LF pairs become LF.
std::string crlf_to_lf(std::string_view text);

// "'sha256-" + Base64(SHA-256(text)) + "'".
std::string script_hash(std::string_view text);

std::vector<uint8_t> brotli_compress(std::string_view text, FileKind kind);

struct TableEntry {
  std::string key;
  std::vector<uint8_t> stored;
  size_t decoded_size = 0;
  std::vector<std::string> page_hashes;  // script hashes of the page's own
};

// The C++ source defining veltora::embedded_assets().
std::string table_source(const std::vector<TableEntry>& entries,
                         const std::vector<std::string>& global_hashes);

}  // namespace embedder

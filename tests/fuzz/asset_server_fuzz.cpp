// Request paths against a small front end, and nonce filling and policy
// building on any text.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/asset_server.hpp"

namespace {

// Serves four fixed pages: two hold nonce placeholders, and one key has a blank and a non-ASCII
// byte, so fuzzed paths can reach real entries.
class Pages final : public webshell::AssetProvider {
 public:
  // Returns the stored text only for an exact key match and nullopt otherwise, so any path
  // rewriting happens in the server.
  std::optional<std::string> get(std::string_view key) const override {
    auto it = files_.find(std::string(key));
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  void for_each(
      const std::function<void(std::string_view, const std::string&)>& visit) const override {
    for (const auto& [key, bytes] : files_) visit(key, bytes);
  }
  // Ignores the key and gives the same two hashes for every page.
  std::vector<webshell::CspHash> csp_hashes(std::string_view) const override {
    return {{webshell::CspHashKind::Script, "'sha256-AAAA'"},
            {webshell::CspHashKind::Style, "'sha256-BBBB'"}};
  }

 private:
  std::map<std::string, std::string> files_ = {
      {"/index.html", "<style nonce=\"%%VELTORA_STYLE_NONCE%%\"></style>"},
      {"/widget.html", "<script nonce=\"%%VELTORA_SCRIPT_NONCE%%\"></script>"},
      {"/widget.js", "'use strict';"},
      {"/a b/é.html", "x"},
  };
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both are built once for the whole run, and the static provider outlives the server that is
  // given it.
  static const Pages pages;
  static const webshell::AssetServer server(pages, "default-src 'self'; script-src 'self'", true);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)server.serve(text);
  (void)webshell::asset_content_type(webshell::asset_key(text));
  // A copy is made because fill_nonces takes the page by reference, which leaves the input view
  // unchanged.
  std::string page(text);
  // A policy is built only when filling yields nonces, and the same set is passed for both nonce
  // arguments.
  if (auto nonces = webshell::fill_nonces(page, webshell::kScriptNoncePlaceholder)) {
    const webshell::CspHash hashes[] = {{webshell::CspHashKind::Script, "'sha256-AAAA'"}};
    (void)webshell::build_page_policy(text, hashes, *nonces, *nonces);
  }
  return 0;
}

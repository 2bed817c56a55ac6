// The application context: everything the shell needs to build the
// application, assembled once by the program from compiled-in data. The
// shell applies it; the program decides it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/authority.hpp"
#include "webshell/image.hpp"
#include "webshell/result.hpp"

namespace webshell {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string text() const;
};

// Parses "MAJOR.MINOR.PATCH" (no pre-release or build part is needed here).
std::optional<SemVer> parse_semver(std::string_view text);

// The package the running executable came from; the shell answers it to
// pages that ask.
enum class BundleType { None, Deb };

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string csp;               // policy of the embedded HTML pages
  bool csp_modification = true;  // the shell adds nonces and hashes
  // What this shell does in only one way; check_config refuses the other.
  bool freeze_prototype = false;      // pages' script object prototypes stay as they are
  bool global_bridge = true;          // every page gets window.__WEBSHELL__
  bool direct_bridge = true;          // no isolation frame between page and shell
  bool asset_protocol = false;        // no local files through the shell
  bool mock_capture_devices = false;  // test builds: WebKit's fake microphone
  BundleType bundle_type = BundleType::None;
  bool compositing_by_machine = true;  // bench builds: false, WebKit's default everywhere
};

// Refuses, with the reason, a configuration that asks for what this shell
// cannot do. The builder checks the context with it before anything else.
Result<void> check_config(const Config& config);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// A hash source for a page's content security policy, "'sha256-...'".
enum class CspHashKind { Script, Style };

struct CspHash {
  CspHashKind kind;
  std::string_view text;
};

// One embedded file: its key ("/index.html"), its Brotli stream and the
// size the stream decodes to.
struct EmbeddedAsset {
  std::string_view key;
  std::span<const uint8_t> brotli;
  size_t size = 0;
};

// The hashes that belong to one page, by the page's key.
struct PageHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

// The compiled-in front end: views of constant data, so it may be copied
// freely and read from any thread.
struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const CspHash> global_hashes;  // apply to every page
  std::span<const PageHashes> page_hashes;
};

// The shell's view of the embedded files. Owned by the context; every
// operation may be called from any thread.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Called once when the application starts.
  virtual void setup() {}
  // The decoded bytes of the entry with exactly this key; nothing when no
  // entry has the key or its stream does not decode.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  // Every entry, in table order, with its decoded bytes (empty when the
  // stream does not decode).
  virtual void for_each(
      const std::function<void(std::string_view key, const std::string& bytes)>& visit) const = 0;
  // The global hashes followed by the page's own.
  virtual std::vector<CspHash> csp_hashes(std::string_view key) const = 0;
};

// Serves an AssetTable, decoding on every call: nothing is cached.
class TableAssetProvider final : public AssetProvider {
 public:
  explicit TableAssetProvider(AssetTable table) : table_(table) {}
  std::optional<std::string> get(std::string_view key) const override;
  void for_each(const std::function<void(std::string_view key, const std::string& bytes)>& visit)
      const override;
  std::vector<CspHash> csp_hashes(std::string_view key) const override;

 private:
  AssetTable table_;
};

// Decodes one Brotli stream of |size| decoded bytes; nothing when it is
// not a complete, valid stream of that size.
std::optional<std::string> brotli_decode(std::span<const uint8_t> stream, size_t size);

struct Context {
  Config config;
  std::unique_ptr<AssetProvider> assets;
  std::optional<Image> default_window_icon;
  PackageInfo package;
  Authority authority;
};

}  // namespace webshell

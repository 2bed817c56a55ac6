// The application context: everything the shell needs to build the
// application, assembled once by the program from compiled-in data. The
// shell applies it; the program decides it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/authority.hpp"
#include "webshell/image.hpp"

namespace webshell {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string text() const;
};

// Parses "MAJOR.MINOR.PATCH" (no pre-release or build part is needed here).
std::optional<SemVer> parse_semver(std::string_view text);

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string csp;                 // policy of the embedded HTML pages
  bool csp_modification = true;    // the shell adds nonces and hashes
  bool freeze_prototype = false;
  bool global_bridge = true;       // every page gets window.__WEBSHELL__
  bool direct_bridge = true;       // no isolation frame between page and shell
  bool asset_protocol = false;     // no local files through the shell
  bool mock_capture_devices = false;  // test builds: WebKit's fake microphone
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// One embedded file, stored Brotli-compressed.
struct Asset {
  std::string path;                        // "/index.html"
  std::string mime_type;
  std::vector<uint8_t> brotli;
  std::vector<std::string> script_hashes;  // "'sha256-...'" for HTML pages
};

// Serves embedded files by path. Owned by the context; read from the main
// thread only.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual const Asset* find(std::string_view path) const = 0;
  virtual const std::vector<Asset>& all() const = 0;
};

class TableAssetProvider final : public AssetProvider {
 public:
  explicit TableAssetProvider(std::vector<Asset> assets) : assets_(std::move(assets)) {}
  const Asset* find(std::string_view path) const override;
  const std::vector<Asset>& all() const override { return assets_; }

 private:
  std::vector<Asset> assets_;
};

struct Context {
  Config config;
  std::unique_ptr<AssetProvider> assets;
  std::optional<Image> default_window_icon;
  PackageInfo package;
  Authority authority;
  std::vector<std::string> bridge_scripts;
};

}  // namespace webshell

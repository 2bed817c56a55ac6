/*
 * Builds the shell context in one pass from compiled-in constants and the build settings. It sets
 * the configuration flags, parses the version for the package data, wraps the asset table in a
 * provider and resolves the permission authority, and it adds a 32×32 window icon unless the test
 * setting turns the icon off. run_context_builder calls it and prints any failure to standard
 * error.
 */
#include "app_context.hpp"

#include <cstdio>

#include "build_settings.hpp"
#include "capability.hpp"
#include "icon_data.hpp"

namespace veltora {

using webshell::Result;

Result<webshell::Context> build_app_context(webshell::AssetTable assets) {
  webshell::Context ctx;

  webshell::Config& c = ctx.config;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.csp = kContentSecurityPolicy;
  c.csp_modification = true;
  c.freeze_prototype = false;
  c.global_bridge = true;
  c.direct_bridge = true;
  c.asset_protocol = false;
  c.mock_capture_devices = kBuildSettings.test_mock_capture;
  c.bundle_type =
      kBuildSettings.deb_package ? webshell::BundleType::Deb : webshell::BundleType::None;
  // Compositing is left to the machine unless a test build asks for WebKit's default.
  c.compositing_by_machine = !kBuildSettings.test_engine_compositing;

  // A test build parses a version that cannot be read, so the failure path can be exercised.
  auto version = webshell::parse_semver(kBuildSettings.test_fail_context ? "1.0.x" : kVersion);
  if (!version) return webshell::make_error("cannot parse the version \"" + c.version + "\"");
  ctx.package.name = kProductName;
  ctx.package.version = *version;
  ctx.package.authors = "Borvak IA";
  ctx.package.description = "Borvak ERP \u2014 Native desktop app";
  ctx.package.package_name = "borvak-app";

  ctx.assets = std::make_unique<webshell::TableAssetProvider>(assets);

  auto authority = build_authority(kBuildSettings.service_origin);
  // The authority's error passes through unchanged, so the message names the parse that failed.
  if (!authority) return authority.error();
  ctx.authority = std::move(*authority);

  if (!kBuildSettings.test_no_window_icon) {
    webshell::Image icon;
    icon.width = 32;
    icon.height = 32;
    icon.rgba.assign(kDefaultWindowIconRgba.begin(), kDefaultWindowIconRgba.end());
    ctx.default_window_icon = std::move(icon);
  }
  return ctx;
}

Result<webshell::Context> run_context_builder(webshell::AssetTable assets) {
  auto ctx = build_app_context(assets);
  // The result is returned even on failure, so the caller sees the same error that was printed.
  if (!ctx) std::fprintf(stderr, "context creation failed: %s\n", ctx.error().message.c_str());
  return ctx;
}

}  // namespace veltora

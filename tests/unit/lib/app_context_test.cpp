/*
 * Checks that build_app_context, given an empty argument, returns the configuration, package data
 * and default window icon fixed at build time, that the shell accepts that configuration, and that
 * parse_semver accepts only three plain dotted numbers.
 */
#include "app_context.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AppContext, HoldsTheCompiledInValues) {
  auto ctx = veltora::build_app_context({});
  ASSERT_TRUE(ctx.ok()) << ctx.error().message;
  const auto& c = ctx->config;
  EXPECT_EQ(c.product_name, "Veltora");
  EXPECT_EQ(c.version, "1.0.19");
  EXPECT_EQ(c.identifier, "net.veltoraco.desktop");
  EXPECT_EQ(c.identifier.size(), 21u);
  EXPECT_EQ(c.csp.size(), 172u);
  EXPECT_EQ(c.csp,
            "default-src * 'unsafe-inline' 'unsafe-eval' data: blob:; connect-src *; img-src * "
            "data: blob:; style-src * 'unsafe-inline'; font-src * data:; frame-src *; media-src "
            "* blob:");
  // The policy has no script-src directive, so scripts fall under the default-src rule in front of
  // it.
  EXPECT_EQ(c.csp.find("script-src"), std::string::npos);
  EXPECT_TRUE(c.csp_modification);
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_TRUE(c.global_bridge);
  EXPECT_TRUE(c.direct_bridge);
  EXPECT_FALSE(c.asset_protocol);
  // No package carries a plain build.
  EXPECT_EQ(c.bundle_type, webshell::BundleType::None);
  // The shell can honour every value the program chose.
  EXPECT_TRUE(webshell::check_config(c).ok());

  const auto& p = ctx->package;
  EXPECT_EQ(p.name, "Veltora");
  EXPECT_EQ(p.version.major, 1u);
  EXPECT_EQ(p.version.minor, 0u);
  EXPECT_EQ(p.version.patch, 19u);
  EXPECT_EQ(p.authors, "Borvak IA");
  // The description holds an em dash, which is three bytes in UTF-8, so its 31 characters take 33
  // bytes: 11 before the dash, 3 for it and 19 after.
  EXPECT_EQ(p.description, "Borvak ERP \u2014 Native desktop app");
  EXPECT_EQ(p.description.size(), 33u);
  EXPECT_EQ(p.package_name, "borvak-app");

  ASSERT_TRUE(ctx->default_window_icon.has_value());
  EXPECT_EQ(ctx->default_window_icon->width, 32u);
  EXPECT_EQ(ctx->default_window_icon->height, 32u);
  // A 32 by 32 icon at four bytes per RGBA pixel gives 32 × 32 × 4 = 4096 bytes.
  EXPECT_EQ(ctx->default_window_icon->rgba.size(), 4096u);
}

TEST(SemVer, ParsesOnlyPlainVersions) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The refused texts cover two parts, a non-digit part, a leading zero, a trailing blank and
  // empty input.
  const Case cases[] = {{"1.0.19", true},  {"0.0.0", true},    {"1.0", false}, {"1.0.x", false},
                        {"01.0.0", false}, {"1.0.19 ", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(webshell::parse_semver(c.text).has_value(), c.ok);
  }
}

}  // namespace

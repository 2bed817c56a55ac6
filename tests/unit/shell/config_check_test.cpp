/*
 * Runs check_config on a default Config changed in one field per case. Cases with a refusal text
 * must fail with exactly that message, and all others must pass.
 */
#include <gtest/gtest.h>

#include "webshell/context.hpp"

namespace {

TEST(ConfigCheck, RefusesWhatTheShellCannotDo) {
  struct Case {
    const char* name;
    // A plain function pointer works here because lambdas without captures convert to one.
    void (*change)(webshell::Config&);
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {"the shell's defaults", [](webshell::Config&) {}, nullptr},
      {"policy left as written", [](webshell::Config& c) { c.csp_modification = false; }, nullptr},
      {"mock capture devices", [](webshell::Config& c) { c.mock_capture_devices = true; }, nullptr},
      {"frozen prototypes", [](webshell::Config& c) { c.freeze_prototype = true; },
       "this shell cannot freeze the script object prototypes of pages"},
      {"no global bridge", [](webshell::Config& c) { c.global_bridge = false; },
       "this shell gives every page its script bridge"},
      {"isolation frame", [](webshell::Config& c) { c.direct_bridge = false; },
       "this shell has no isolation frame between page and shell"},
      {"local files for pages", [](webshell::Config& c) { c.asset_protocol = true; },
       "this shell serves no local files to pages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    webshell::Config config;
    c.change(config);
    auto checked = webshell::check_config(config);
    // ASSERT ends the case when acceptance differs, so error() is only read on a refused result.
    ASSERT_EQ(checked.ok(), c.refusal == nullptr);
    if (c.refusal) {
      EXPECT_EQ(checked.error().message, c.refusal);
    }
  }
}

}  // namespace

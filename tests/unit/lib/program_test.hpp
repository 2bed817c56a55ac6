// What the program's unit tests share: the in-memory shell with the
// program's own capability, and a call through the command router.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "build_settings.hpp"
#include "capability.hpp"
#include "command_router.hpp"
#include "testing/fake_app.hpp"

namespace veltora::testing {

using nlohmann::json;
using webshell::testing::FakeApp;
using webshell::testing::ReplyProbe;

inline webshell::Context program_context() {
  webshell::Context ctx;
  auto authority = build_authority(kBuildSettings.service_origin);
  EXPECT_TRUE(authority.ok());
  if (authority) ctx.authority = std::move(*authority);
  return ctx;
}

inline std::string service_page(const std::string& path = "/app") {
  return std::string(kBuildSettings.service_origin) + path;
}

struct Answer {
  bool ok;
  json value;
};

// Calls a command from a service page in |window| and waits for its answer.
inline Answer call(FakeApp& app, const std::string& command, json args,
                   const std::string& window = "borvak") {
  ReplyProbe probe;
  webshell::Invoke invoke{command, std::move(args),
                          webshell::Caller{window, {false, service_page()}}, probe.reply()};
  EXPECT_TRUE(command_router(app, invoke));
  EXPECT_TRUE(probe.wait());
  return {probe.ok(), probe.value()};
}

inline void open_window(FakeApp& app, const char* label) {
  webshell::WindowOptions o;
  o.label = label;
  ASSERT_TRUE(app.create_window(o).ok());
}

}  // namespace veltora::testing

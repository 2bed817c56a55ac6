/*
 * Tests choose_proxies, which builds the http, https and no-proxy settings from an environment
 * lookup and an optional registry record. The environment wins wherever it sets a value, and the
 * registry fills only what the environment leaves unset. PrintTo lets gtest print a ProxyChoice
 * field by field on failure.
 */
#include "proxy_rule.hpp"

#include <gtest/gtest.h>

#include <map>

namespace veltora {
// Declared in the veltora namespace so gtest finds it by argument-dependent lookup.
void PrintTo(const ProxyChoice& c, std::ostream* os) {
  *os << "{http \"" << c.http << "\", https \"" << c.https << "\", no_proxy \"" << c.no_proxy
      << "\"}";
}
}  // namespace veltora

namespace {

using veltora::ProxyChoice;
using veltora::RegistryProxy;

// The presence of REQUEST_METHOD, even empty, makes the result entirely empty, ignoring both the
// proxy variables and the registry. ALL_PROXY fills whichever scheme its own variable leaves
// unset.
TEST(ProxyRule, EnvironmentFirstThenTheRegistryWhereItLeftASettingUnset) {
  // Enabled, with one server for both schemes and a semicolon bypass list. The expected output
  // lists the bypass entries with commas and without their "*." prefixes.
  const RegistryProxy registry{true, "reg:8080", "localhost;*.corp.example;<local>"};
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<RegistryProxy> registry;
    ProxyChoice expected;
  };
  // clang-format off
  const Case cases[] = {
      {"nothing", {}, std::nullopt, {}},
      {"upper case wins", {{"HTTP_PROXY", "up"}, {"http_proxy", "low"}}, std::nullopt,
       {"up", "", ""}},
      {"lower case alone", {{"https_proxy", "low"}}, std::nullopt, {"", "low", ""}},
      {"an empty upper case value counts as unset", {{"HTTP_PROXY", ""}, {"http_proxy", "low"}},
       std::nullopt, {"low", "", ""}},
      {"ALL_PROXY for both", {{"all_proxy", "all"}}, std::nullopt, {"all", "all", ""}},
      {"scheme variables over ALL_PROXY", {{"ALL_PROXY", "all"}, {"HTTPS_PROXY", "s"}},
       std::nullopt, {"all", "s", ""}},
      {"NO_PROXY passed on", {{"NO_PROXY", "a,.b"}, {"no_proxy", "c"}}, std::nullopt,
       {"", "", "a,.b"}},
      {"REQUEST_METHOD: nothing at all", {{"REQUEST_METHOD", ""}, {"HTTP_PROXY", "up"}}, registry,
       {}},
      {"registry fills every unset setting", {}, registry,
       {"reg:8080", "reg:8080", "localhost,corp.example,<local>"}},
      {"registry under the environment", {{"HTTP_PROXY", "env"}, {"NO_PROXY", "x"}}, registry,
       {"env", "reg:8080", "x"}},
      {"ALL_PROXY leaves the registry's proxy unused", {{"ALL_PROXY", "all"}}, registry,
       {"all", "all", "localhost,corp.example,<local>"}},
      {"registry disabled", {}, RegistryProxy{false, "reg:8080", "x"}, {}},
      {"registry enabled without a server", {}, RegistryProxy{true, std::nullopt, "*.a;*.b"},
       {"", "", "a,b"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A name missing from the map is unset. An empty value is still returned, so choose_proxies
    // itself decides that empty counts as unset.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(veltora::choose_proxies(env, c.registry), c.expected);
  }
}

}  // namespace

// Which proxies a relay call uses: the environment's rule, then the
// Windows registry's where the environment left a setting unset.
// Pure and callable on any thread; the system_ functions only read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltora {

// The current user's "Internet Settings" registry values that matter here.
struct RegistryProxy {
  bool enabled = false;               // ProxyEnable non-zero
  std::optional<std::string> server;  // ProxyServer
  std::optional<std::string> bypass;  // ProxyOverride, entries separated by ';'
};

// The decision for one call. An empty text means none.
struct ProxyChoice {
  std::string http;
  std::string https;
  std::string no_proxy;  // host list, entries separated by ','

  // The proxy for a request of this (lower-case) scheme.
  const std::string& for_scheme(std::string_view scheme) const {
    return scheme == "https" ? https : http;
  }
  bool operator==(const ProxyChoice&) const = default;
};

// An environment variable's value; absent when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

ProxyChoice choose_proxies(const EnvLookup& env, const std::optional<RegistryProxy>& registry);

// This process's environment and, in the Windows build, the registry, read now.
std::optional<std::string> system_env(const char* name);
std::optional<RegistryProxy> system_registry_proxy();
ProxyChoice system_proxies();

}  // namespace veltora

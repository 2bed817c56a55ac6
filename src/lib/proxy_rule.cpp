#include "proxy_rule.hpp"

namespace veltora {
namespace {

// The upper-case name wins over the lower-case one; an empty value
// names no proxy, so it counts as unset.
std::optional<std::string> read_pair(const EnvLookup& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    auto value = env(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

ProxyChoice choose_proxies(const EnvLookup& env, const std::optional<RegistryProxy>& registry) {
  // Under CGI, HTTP_PROXY may come from a request's "Proxy:" header.
  if (env("REQUEST_METHOD")) return {};

  auto all = read_pair(env, "ALL_PROXY", "all_proxy");
  auto http = read_pair(env, "HTTP_PROXY", "http_proxy");
  auto https = read_pair(env, "HTTPS_PROXY", "https_proxy");
  auto no_proxy = read_pair(env, "NO_PROXY", "no_proxy");
  if (!http) http = all;
  if (!https) https = all;

  if (registry && registry->enabled) {
    if (registry->server && !registry->server->empty()) {
      if (!http) http = registry->server;
      if (!https) https = registry->server;
    }
    if (!no_proxy && registry->bypass) {
      // "*.example.com" means the domain and its hosts, as a plain entry does.
      no_proxy = replace_all(replace_all(*registry->bypass, "*.", ""), ";", ",");
    }
  }
  return {http.value_or(""), https.value_or(""), no_proxy.value_or("")};
}

ProxyChoice system_proxies() { return choose_proxies(system_env, system_registry_proxy()); }

}  // namespace veltora

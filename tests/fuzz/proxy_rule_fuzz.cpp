// Environment and registry values as the proxy rule reads them: the input
// is split at NUL bytes into the values it asks for, in the order asked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proxy_rule.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> values;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = text.find('\0', start);
    values.emplace_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  size_t next = 0;
  auto take = [&]() -> std::optional<std::string> {
    if (next >= values.size()) return std::nullopt;
    std::string v = values[next++];
    if (v == "-") return std::nullopt;  // unset
    return v;
  };
  veltora::EnvLookup env = [&](const char*) { return take(); };
  std::optional<veltora::RegistryProxy> registry;
  if (size && (data[0] & 1)) registry = veltora::RegistryProxy{bool(data[0] & 2), take(), take()};
  auto choice = veltora::choose_proxies(env, registry);
  (void)choice.for_scheme("https");
  return 0;
}

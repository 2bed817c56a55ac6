// A URL pattern and an address, split at the first line feed.
#include <cstdint>
#include <string_view>

#include "webshell/authority.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\n');
  std::string_view pattern = text.substr(0, cut);
  std::string_view address = cut == std::string_view::npos ? text : text.substr(cut + 1);
  if (auto p = webshell::UrlPattern::parse(pattern)) (void)p->matches(address);
  (void)webshell::glob_match(pattern, address);
  return 0;
}

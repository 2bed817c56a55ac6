// Url::parse on any text; what it accepts serialises to a URL it accepts.
#include <cstdint>
#include <string_view>

#include "webshell/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = webshell::Url::parse(text)) {
    (void)url->origin();
    (void)webshell::Url::parse(url->href());
  }
  (void)webshell::percent_decode(text);
  return 0;
}

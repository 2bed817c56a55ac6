// Header names and values a page hands the relay (pairs of lines), through
// the checks made before anything is sent. A last header with a name no
// check can pass must fail every request: the map is ordered, "\xff" sorts
// after every name but the longer ones starting with it, and a check fails
// at the first bad header.
#include <cstdint>
#include <string>
#include <string_view>

#include "http_relay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  veltora::HttpRelayRequest request{"GET", "http://127.0.0.1:9/", {}, std::nullopt};
  while (!text.empty()) {
    const size_t a = text.find('\n');
    std::string name(text.substr(0, a));
    text = a == std::string_view::npos ? std::string_view() : text.substr(a + 1);
    const size_t b = text.find('\n');
    std::string value(text.substr(0, b));
    text = b == std::string_view::npos ? std::string_view() : text.substr(b + 1);
    if (!name.empty() && static_cast<unsigned char>(name[0]) == 0xff) name[0] = 'x';
    request.headers[name] = value;
  }
  request.headers["\xff"] = "";
  if (veltora::check_relay_request(request)) __builtin_trap();  // a bad name got through
  return 0;
}

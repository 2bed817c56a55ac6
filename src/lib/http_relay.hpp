// http_get and http_post: an HTTP request made for a page, the response
// body handed back as text whatever the status. One fresh libcurl client
// per call, run on the router's pool; blocking, callable on any thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "command_router.hpp"

namespace veltora {

struct HttpRelayRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;  // POST only
};

// A longer response body fails the call instead of exhausting memory.
inline constexpr size_t kMaxRelayBodyBytes = size_t{256} << 20;

// The decoded response body, or the failure text: a phrase naming the
// stage, then the address in parentheses.
webshell::Result<std::string> relay(HttpRelayRequest request);

webshell::Result<nlohmann::json> http_get(const CommandCall& call);
webshell::Result<nlohmann::json> http_post(const CommandCall& call);

}  // namespace veltora

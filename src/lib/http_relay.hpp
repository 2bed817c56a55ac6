// http_get and http_post: an HTTP request made for a page, the response
// body handed back as text whatever the status. Each call has fresh
// libcurl handles of its own; all calls are driven together by one relay
// thread through libcurl's multi interface, so a held call occupies no
// thread.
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

// The checks a request passes before anything is sent (its address and its
// headers): the building-stage failure, or nothing.
webshell::Result<void> check_relay_request(const HttpRelayRequest& request);

// The router's start of http_get and http_post: the arguments are read on
// the relay thread and the answer is the body as a string.
void start_http_relay(const Command& command, webshell::Invoke request);

}  // namespace veltora

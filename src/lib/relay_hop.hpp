// One hop of a relay call: a fresh libcurl easy handle with every option
// the relay needs, and what its callbacks gather of the response. Internal
// to the relay; a hop belongs to the thread that drives it.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webshell/result.hpp"

namespace veltora {

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// What one response of the chain told us, gathered by the callbacks.
struct RelayResponse {
  std::string body;
  std::optional<std::string> content_type;
  bool has_location = false;
  std::string location;  // the first non-empty Location, as sent
  size_t declared_length = 0;
  bool head_done = false;  // the final (non-1xx) head has fully arrived
  bool too_large = false;
  bool out_of_memory = false;  // a callback could not allocate
  bool informational = false;
};

// What a hop sends. |body| (POST only) is read in place: it must outlive
// the hop.
struct HopRequest {
  std::string address;  // without credentials or fragment
  bool post = false;
  const std::string* body = nullptr;
  std::vector<std::string> header_lines;  // as libcurl takes them
  std::string proxy;                      // empty: none
  std::string no_proxy;
};

struct RelayHop {
  Easy easy;
  HeaderList headers;
  HeaderList proxy_headers;
  RelayResponse response;
  char error[CURL_ERROR_SIZE] = {};
};

// libcurl has no "never" for connecting (0 means its own 300 s default);
// the most milliseconds every version keeps is an int's range, 24 days.
inline constexpr long kConnectLimitMs = 2147483647L;

// Builds the easy handle for one hop. Every option is checked: one that
// libcurl refuses fails the hop with libcurl's description of the refusal.
webshell::Result<std::unique_ptr<RelayHop>> build_relay_hop(const HopRequest& request);

}  // namespace veltora

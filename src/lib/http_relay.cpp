#include "http_relay.hpp"

#include <curl/curl.h>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http_text.hpp"
#include "proxy_rule.hpp"
#include "relay_hop.hpp"
#include "text_decoding.hpp"
#include "webshell/url.hpp"

namespace veltora {

using nlohmann::json;
using webshell::Result;
using webshell::Url;

namespace {

constexpr int kMaxRedirects = 10;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool valid_value(std::string_view value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

// libcurl's unescaping, for the percent-encoded user and password.
std::string percent_decode(const std::string& in) {
  int length = 0;
  char* out = curl_easy_unescape(nullptr, in.c_str(), static_cast<int>(in.size()), &length);
  if (!out) return in;
  std::string text(out, static_cast<size_t>(length));
  curl_free(out);
  return text;
}

std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// The address as it goes to libcurl and into failure texts: without
// credentials (they travel as a header) and without the fragment.
std::string request_address(const Url& url) {
  std::string out = url.scheme() + "://" + url.host();
  if (url.port()) out += ":" + std::to_string(*url.port());
  out += url.path();
  if (url.query()) out += "?" + *url.query();
  return out;
}

webshell::Error failure(std::string_view stage, std::string_view why, std::string_view address) {
  std::string text(stage);
  if (!why.empty()) text += ": " + std::string(why);
  text += " (" + std::string(address) + ")";
  return webshell::make_error(std::move(text));
}

constexpr std::string_view kBuilding = "error building request";
constexpr std::string_view kSending = "error sending request";
constexpr std::string_view kRedirect = "error following redirect";
constexpr std::string_view kReading = "error reading response body";
constexpr std::string_view kDecoding = "error decoding response body";

std::string quoted(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

struct Header {
  std::string name;  // lower case
  std::string value;
};

Result<std::vector<Header>> check_headers(const std::map<std::string, std::string>& headers,
                                          std::string_view address) {
  std::vector<Header> out;
  for (const auto& [name, value] : headers) {
    if (!is_http_token(name))
      return failure(kBuilding, "invalid header name " + quoted(name), address);
    // The value is not quoted back: it may be a key.
    if (!valid_value(value))
      return failure(kBuilding, "invalid value for header " + quoted(name), address);
    out.push_back({ascii_lower(name), value});
  }
  return out;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (h.name == name) return true;
  return false;
}

using Response = RelayResponse;

void read_header(Response& r, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response of the chain (or after 100 Continue): start afresh.
    r = Response{};
    auto space = line.find(' ');
    r.informational = space != std::string_view::npos && line.substr(space + 1).starts_with("1");
  } else if (line.empty()) {
    r.head_done = !r.informational;
    // One allocation for a body of known length (never past the limit).
    if (r.head_done) r.body.reserve(std::min(r.declared_length, kMaxRelayBodyBytes));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (iequals(name, "content-type") && !r.content_type) r.content_type = std::string(value);
    if (iequals(name, "location")) {
      r.has_location = true;
      if (r.location.empty()) r.location = std::string(value);
    }
    if (iequals(name, "content-length"))
      std::from_chars(value.data(), value.data() + value.size(), r.declared_length);
  }
}

// libcurl's callbacks: nothing may be thrown through libcurl's frames. A
// count other than |length| stops the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& r = *static_cast<Response*>(user);
  const size_t length = size * count;
  try {
    read_header(r, std::string_view(data, length));
  } catch (const std::bad_alloc&) {
    r.out_of_memory = true;
    return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& r = *static_cast<Response*>(user);
  const size_t length = size * count;
  if (length > kMaxRelayBodyBytes - r.body.size()) {
    r.too_large = true;
    return 0;
  }
  try {
    r.body.append(data, length);
  } catch (const std::bad_alloc&) {
    r.out_of_memory = true;
    return 0;
  }
  return length;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Request header lines for one hop of the chain, as libcurl takes them.
std::vector<std::string> header_lines(const std::vector<Header>& headers,
                                      const std::optional<std::string>& authorization, bool post) {
  std::vector<std::string> lines;
  for (const auto& h : headers) {
    // "name:" would tell libcurl to drop the header; "name;" sends it empty.
    lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  if (authorization && !has_header(headers, "authorization"))
    lines.push_back("authorization: " + *authorization);
  // Headers of libcurl's own that a bare "Name:" removes.
  if (post && !has_header(headers, "content-type")) lines.emplace_back("Content-Type:");
  if (!has_header(headers, "expect")) lines.emplace_back("Expect:");
  return lines;
}

Result<HeaderList> slist(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) {
      curl_slist_free_all(list);
      return webshell::make_error("out of memory");
    }
    list = next;
  }
  return HeaderList(list);
}

// Sets options in order and keeps the first refusal.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* curl) : curl_(curl) {}
  template <typename T>
  OptionSetter& operator()(CURLoption option, T value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(curl_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* curl_;
  CURLcode code_ = CURLE_OK;
};

// The text of an address that did not parse, without the credentials it
// may carry. It is read as the URL parser reads it (outer blanks and
// controls trimmed, tabs and line breaks dropped); the authority starts
// after the scheme's slashes and its last "@" ends the credentials.
std::string without_credentials(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string s;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  size_t start = 0;
  const size_t colon = s.find(':');
  const auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  };
  if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(s[0])) &&
      std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(colon), scheme_char)) {
    start = colon + 1;
  } else if (!s.starts_with("//")) {
    return s;  // a path: no authority
  }
  while (start < s.size() && (s[start] == '/' || s[start] == '\\')) ++start;
  const size_t end = std::min(s.find_first_of("/\\?#", start), s.size());
  const size_t at = s.substr(start, end - start).rfind('@');
  if (at == std::string::npos) return s;
  return s.substr(0, start) + s.substr(start + at + 1);
}

std::optional<std::string> basic_credentials(const Url& url) {
  if (url.username().empty() && url.password().empty()) return std::nullopt;
  return "Basic " + base64(percent_decode(url.username()) + ":" + percent_decode(url.password()));
}

}  // namespace

Result<std::unique_ptr<RelayHop>> build_relay_hop(const HopRequest& request) {
  init_curl_once();
  auto hop = std::make_unique<RelayHop>();
  hop->easy.reset(curl_easy_init());
  if (!hop->easy) return webshell::make_error("could not create the HTTP client");
  auto headers = slist(request.header_lines);
  if (!headers) return headers.error();
  hop->headers = std::move(*headers);
  // libcurl's own Proxy-Connection header, to a proxy, goes too.
  hop->proxy_headers.reset(curl_slist_append(nullptr, "Proxy-Connection:"));
  if (!hop->proxy_headers) return webshell::make_error("out of memory");

  OptionSetter set(hop->easy.get());
  set(CURLOPT_ERRORBUFFER, hop->error)(CURLOPT_NOSIGNAL, 1L)(CURLOPT_PROTOCOLS_STR, "http,https")(
      CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
      // Redirects are followed by the caller, hop by hop, so that each
      // address is checked and each hop gets its own proxy.
      (CURLOPT_FOLLOWLOCATION, 0L)(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))(
          CURLOPT_SSL_ENABLE_ALPN, 0L)(CURLOPT_PATH_AS_IS, 1L)(CURLOPT_CONNECTTIMEOUT_MS,
                                                               kConnectLimitMs)
      // The multi handle keeps connections and names for all its handles:
      // every hop connects and looks its host up anew, and keeps nothing.
      (CURLOPT_FRESH_CONNECT, 1L)(CURLOPT_FORBID_REUSE, 1L)(CURLOPT_DNS_CACHE_TIMEOUT, 0L)(
          CURLOPT_NOPROXY, request.no_proxy.c_str())(CURLOPT_PROXY, request.proxy.c_str())(
          CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)(CURLOPT_MAXFILESIZE_LARGE,
                                                static_cast<curl_off_t>(kMaxRelayBodyBytes))(
          CURLOPT_HEADERFUNCTION, on_header)(CURLOPT_HEADERDATA, &hop->response)(
          CURLOPT_WRITEFUNCTION, on_body)(CURLOPT_WRITEDATA, &hop->response)(
          CURLOPT_PROXYHEADER, hop->proxy_headers.get())(CURLOPT_URL, request.address.c_str())(
          CURLOPT_HTTPHEADER, hop->headers.get());
  if (request.post) {
    // The body as it is; libcurl reads it from there without copying.
    static const std::string kEmpty;
    const std::string& body = request.body ? *request.body : kEmpty;
    set(CURLOPT_POST, 1L)(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()))(
        CURLOPT_POSTFIELDS, body.data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  if (set.code() != CURLE_OK) return webshell::make_error(curl_easy_strerror(set.code()));
  return hop;
}

namespace {

// One call across its hops. Owned by the relay thread once started.
struct Call {
  Url url;
  std::vector<Header> headers;
  std::optional<std::string> authorization;
  std::string method;
  std::optional<std::string> body;
  ProxyChoice proxies;
  int redirects = 0;
  std::unique_ptr<RelayHop> hop;
  std::function<void(Result<std::string>)> done;  // called once, on the relay thread
};

// Checks the request; the call, or the building-stage failure.
Result<std::unique_ptr<Call>> prepare(HttpRelayRequest request) {
  auto parsed = Url::parse(request.url);
  if (!parsed) return failure(kBuilding, parsed.error().message, without_credentials(request.url));
  auto call = std::make_unique<Call>();
  call->url = std::move(*parsed);
  const Url& url = call->url;
  if (url.scheme() != "http" && url.scheme() != "https")
    return failure(kBuilding, "URL scheme is not allowed", request_address(url));
  if (url.host().empty()) return failure(kBuilding, "URL has no host", request_address(url));
  auto checked = check_headers(request.headers, request_address(url));
  if (!checked) return checked.error();
  call->headers = std::move(*checked);
  call->proxies = system_proxies();
  call->authorization = basic_credentials(url);
  call->method = std::move(request.method);
  call->body = std::move(request.body);
  return call;
}

// Builds the call's next hop, each with a handle of its own: nothing of
// the last one is reused.
Result<void> build_hop(Call& call) {
  const std::string address = request_address(call.url);
  const bool post = call.method == "POST";
  auto built = build_relay_hop({address, post, call.body ? &*call.body : nullptr,
                                header_lines(call.headers, call.authorization, post),
                                call.proxies.for_scheme(call.url.scheme()), call.proxies.no_proxy});
  if (!built) return failure(kBuilding, built.error().message, address);
  call.hop = std::move(*built);
  return {};
}

// What a finished hop means: the answer, a failure, or (nothing) the next
// hop, for which the call is made ready.
std::optional<Result<std::string>> finish_hop(Call& call, CURLcode code) {
  CURL* curl = call.hop->easy.get();
  const Response& response = call.hop->response;
  const std::string address = request_address(call.url);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const std::string why = call.hop->error[0] ? call.hop->error : curl_easy_strerror(code);
  if (response.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return failure(kReading, "response body larger than 256 MiB", address);
  if (response.out_of_memory) return failure(kReading, "out of memory", address);
  if (code == CURLE_URL_MALFORMAT)  // an address libcurl reads otherwise; nothing was sent
    return failure(call.redirects ? kRedirect : kBuilding, why, address);
  if (code != CURLE_OK) {
    if (response.head_done && is_redirect(status) && response.has_location)
      return failure(kRedirect, why, address);
    return failure(response.head_done ? kReading : kSending, why, address);
  }
  if (!is_redirect(status) || !response.has_location) {
    auto text =
        decode_text(std::move(call.hop->response.body), body_encoding(response.content_type));
    if (!text) return failure(kDecoding, text.error().message, address);
    return text;
  }

  // The Location as sent, read by our parser: libcurl's own reading of it
  // re-encodes it otherwise (a blank in the query becomes "+").
  if (response.location.empty()) return failure(kRedirect, "unusable redirect address", address);
  if (call.redirects == kMaxRedirects) return failure(kRedirect, "too many redirects", address);
  auto target = Url::parse(response.location, call.url);
  if (!target || (target->scheme() != "http" && target->scheme() != "https") ||
      target->host().empty())
    return failure(kRedirect, "unusable redirect address", address);

  // As a browser does: 303 turns into GET, and so do 301 and 302 after a
  // POST; the body and the headers that describe it go.
  const bool to_get = (status == 303 && call.method != "GET") ||
                      ((status == 301 || status == 302) && call.method == "POST");
  if (to_get) {
    call.method = "GET";
    call.body.reset();
    std::erase_if(call.headers, [](const Header& h) {
      return h.name == "content-type" || h.name == "content-encoding" ||
             h.name == "content-language" || h.name == "content-location";
    });
  }
  // Credentials stay with their origin.
  auto own = basic_credentials(*target);
  if (target->origin() != call.url.origin()) {
    std::erase_if(call.headers, [](const Header& h) { return h.name == "authorization"; });
    call.authorization = own;
  } else if (own) {
    call.authorization = own;
  }
  call.url = std::move(*target);
  ++call.redirects;
  return std::nullopt;
}

// The relay thread: every transfer of every call, on one libcurl multi
// handle. Calls reach it as tasks; a finished hop answers its call or adds
// the next hop's handle.
class RelayLoop {
 public:
  static RelayLoop& instance() {
    // Never destroyed: exit does not wait for transfers.
    static auto* loop = new RelayLoop();
    return *loop;
  }

  // Callable on any thread.
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    curl_multi_wakeup(multi_);
  }

  // Relay thread only.
  void start(std::unique_ptr<Call> call) {
    if (auto built = build_hop(*call); !built) return call->done(built.error());
    CURL* easy = call->hop->easy.get();
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK)
      return call->done(
          failure(kBuilding, "could not start the transfer", request_address(call->url)));
    calls_.emplace(easy, std::move(call));
  }

 private:
  RelayLoop() {
    init_curl_once();
    raise_descriptor_limit();
    multi_ = curl_multi_init();
    std::thread([this] { run(); }).detach();
  }

  // Each held call keeps a socket open; the usual soft limit of 1,024
  // descriptors is far below what the system allows the process.
  static void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  void finished(CURL* easy, CURLcode code) {
    auto it = calls_.find(easy);
    if (it == calls_.end()) return;
    std::unique_ptr<Call> call = std::move(it->second);
    calls_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    auto outcome = finish_hop(*call, code);
    call->hop.reset();  // its connection closes now
    if (outcome) return call->done(std::move(*outcome));
    start(std::move(call));
  }

  void run() noexcept {
    for (;;) {
      std::vector<std::function<void()>> tasks;
      {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) {
        try {
          task();
        } catch (...) {
          // A task's call answers when its reply is dropped.
        }
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        // The message does not outlive the handle's removal.
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        try {
          finished(easy, code);
        } catch (...) {
        }
      }
      long timeout = -1;
      curl_multi_timeout(multi_, &timeout);
      if (timeout == 0) continue;
      // No timer: sleep until a socket or a new task wakes the loop.
      const int wait = timeout < 0 || timeout > 60000 ? 60000 : static_cast<int>(timeout);
      curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
    }
  }

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  std::unordered_map<CURL*, std::unique_ptr<Call>> calls_;  // by their hop's handle
};

}  // namespace

Result<void> check_relay_request(const HttpRelayRequest& request) {
  auto call = prepare(request);
  if (!call) return call.error();
  return {};
}

void start_http_relay(const Command& command, webshell::Invoke invoke) {
  auto request = std::make_shared<webshell::Invoke>(std::move(invoke));
  RelayLoop::instance().post([&command, request] {
    auto args = read_args(command.name, request->args, command.args);
    if (!args) return request->reply.reject(args.error().message);
    const bool post = command.name == "http_post";
    HttpRelayRequest relay_request{post ? "POST" : "GET", args->text("url"), args->texts("headers"),
                                   post ? std::optional(args->text("body")) : std::nullopt};
    auto reply = std::make_shared<webshell::Reply>(std::move(request->reply));
    auto call = prepare(std::move(relay_request));
    if (!call) return reply->reject(call.error().message);
    // The body crosses to the page as the string itself, never as JSON.
    (*call)->done = [reply](Result<std::string> result) {
      if (!result) return reply->reject(result.error().message);
      reply->resolve_string(std::move(*result));
    };
    RelayLoop::instance().start(std::move(*call));
  });
}

}  // namespace veltora

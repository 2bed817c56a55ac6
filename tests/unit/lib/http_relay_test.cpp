// http_get and http_post through the command router against real servers
// on the loopback interface (tests/fixtures/relay_server.py): a plain and a
// TLS server and two forward proxies.
#include "http_relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "build_settings.hpp"
#include "capability.hpp"
#include "relay_hop.hpp"
#include "testing/fake_app.hpp"

extern char** environ;

namespace {

using nlohmann::json;
using webshell::testing::FakeApp;
using webshell::testing::ReplyProbe;

// The fixture process; it ends when its standard input closes.
class Servers {
 public:
  Servers() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char python[] = VELTORA_PYTHON3;
    char script[] = VELTORA_RELAY_FIXTURE;
    char* argv[] = {python, script, nullptr};
    posix_spawn(&pid_, python, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    ports_ = json::parse(line, nullptr, false);
  }
  ~Servers() {
    close(stdin_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ports_.is_object(); }
  int port(const char* kind) const { return ports_.value(kind, 0); }
  std::string url(const std::string& path, const char* kind = "http") const {
    return std::string(kind == std::string("https") ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port(kind)) + path;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  json ports_;
};

// A listening socket that nobody should connect to.
class Sink {
 public:
  Sink() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), size);
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
  }
  ~Sink() { close(fd_); }
  std::string url(const std::string& path) const {
    return "127.0.0.1:" + std::to_string(port_) + path;
  }
  // A connection made before the call answered is already queued.
  bool reached() const {
    int client = accept(fd_, nullptr, nullptr);
    if (client >= 0) close(client);
    return client >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct Answer {
  bool ok = false;
  std::string text;  // the body, or the rejection
};

class HttpRelay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { servers_ = new Servers(); }
  static void TearDownTestSuite() { delete servers_; }

  void SetUp() override {
    ASSERT_TRUE(servers_->ok()) << "the fixture servers did not start";
    for (const char* name : kProxyVariables) unsetenv(name);
    auto authority = veltora::build_authority(veltora::kBuildSettings.service_origin);
    ASSERT_TRUE(authority.ok());
    webshell::Context context;
    context.authority = std::move(*authority);
    app_ = std::make_unique<FakeApp>(std::move(context));
  }
  void TearDown() override {
    for (const char* name : kProxyVariables) unsetenv(name);
  }

  // Starts the command as the desk page would; the probe gets the answer.
  ReplyProbe start(const std::string& command, json args) {
    ReplyProbe probe;
    const std::string page = std::string(veltora::kBuildSettings.service_origin) + "/app";
    webshell::Caller desk{"borvak", webshell::CallingPage{false, page}};
    webshell::Invoke invoke{command, std::move(args), std::move(desk), probe.reply()};
    EXPECT_TRUE(veltora::command_router(*app_, invoke));
    return probe;
  }

  Answer call(const std::string& command, json args) {
    ReplyProbe probe = start(command, std::move(args));
    if (!probe.wait()) return {false, "no answer"};
    if (!probe.ok()) return {false, probe.error()};
    return {true, probe.value().get<std::string>()};
  }

  Answer get(const std::string& url, json headers = json::object()) {
    return call("http_get", {{"url", url}, {"headers", headers}});
  }

  static constexpr const char* kProxyVariables[] = {"ALL_PROXY",  "all_proxy",   "HTTP_PROXY",
                                                    "http_proxy", "HTTPS_PROXY", "https_proxy",
                                                    "NO_PROXY",   "no_proxy",    "REQUEST_METHOD"};
  static Servers* servers_;
  std::unique_ptr<FakeApp> app_;
};

Servers* HttpRelay::servers_ = nullptr;

// The echo endpoint's record: request line, header lines (sorted), body.
struct Seen {
  std::string line;
  std::vector<std::string> headers;
  std::string body;
};

Seen seen(const std::string& echo) {
  json record = json::parse(echo, nullptr, false);
  Seen s;
  if (!record.is_object()) return s;
  s.line = record["line"];
  for (const auto& h : record["headers"])
    s.headers.push_back(h[0].get<std::string>() + ": " + h[1].get<std::string>());
  std::sort(s.headers.begin(), s.headers.end());
  s.body = record["body"];
  return s;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(HttpRelay, AnswersTheEdgeCasesOfTheCommands) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(servers_->port("http"));
  const std::string big(1536 * 1024, 'b');
  const auto url = [](const std::string& path) { return servers_->url(path); };
  struct Case {
    const char* name;
    std::string command;
    std::string url;
    json headers;
    std::string body;  // http_post only
    bool ok;
    // The answer, or a check of the echoed request.
    std::string text;
    std::function<void(const Seen&)> check = nullptr;
  };
  // clang-format off
  const Case cases[] = {
      {"404 body answered", "http_get", url("/status/404"), {}, "", true, R"({"status": 404})"},
      {"500 body answered", "http_get", url("/status/500"), {}, "", true, R"({"status": 500})"},
      {"empty body", "http_get", url("/raw"), {}, "", true, ""},
      {"iso-8859-1 means windows-1252", "http_get",
       url("/raw?hex=e980&ct=text/plain;%20charset=ISO-8859-1"), {}, "", true,
       "\xC3\xA9\xE2\x82\xAC"},
      {"UTF-16LE by its mark, which is removed", "http_get",
       url("/raw?hex=fffe6800e900&ct=text/plain;charset=utf-8"), {}, "", true, "h\xC3\xA9"},
      {"UTF-8 mark removed", "http_get", url("/raw?hex=efbbbf6869&ct=text/plain"), {}, "", true,
       "hi"},
      {"bad UTF-8 becomes U+FFFD", "http_get", url("/raw?hex=61ff62c3&ct=text/plain;charset=utf-8"),
       {}, "", true, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"unknown charset read as UTF-8", "http_get", url("/raw?hex=c3a9&ct=text/plain;charset=nope"),
       {}, "", true, "\xC3\xA9"},
      {"GET with no headers sends Accept */* and Host only", "http_get", url("/echo?a=%C3%A9"), {},
       "", true, "",
       [&](const Seen& s) {
         EXPECT_EQ(s.line, "GET /echo?a=%C3%A9 HTTP/1.1");
         EXPECT_EQ(s.headers, sorted({"Accept: */*", host}));
       }},
      {"page headers in lower case, Accept replaced, same names one header", "http_get",
       url("/echo"),
       {{"Accept", "application/json"}, {"Content-Type", "application/json"},
        {"X-API-Key", "k\t\xC3\xA9"}, {"X-Empty", ""}, {"X-A", "1"}, {"x-a", "2"}},
       "", true, "",
       [&](const Seen& s) {
         EXPECT_EQ(s.headers, sorted({host, "accept: application/json",
                                      "content-type: application/json", "x-a: 1", "x-a: 2",
                                      // Python reads header bytes as Latin-1.
                                      "x-api-key: k\t\xC3\x83\xC2\xA9", "x-empty: "}));
       }},
      {"POST adds only the length", "http_post", url("/echo"), {{"Content-Type", "text/plain"}},
       "h\xC3\xA9llo", true, "",
       [&](const Seen& s) {
         EXPECT_EQ(s.line, "POST /echo HTTP/1.1");
         EXPECT_EQ(s.headers, sorted({"Accept: */*", "Content-Length: 6", host,
                                      "content-type: text/plain"}));
         EXPECT_EQ(s.body, "h\xC3\xA9llo");
       }},
      {"large POST: no Content-Type, no Expect", "http_post", url("/echo"), {}, big, true, "",
       [&](const Seen& s) {
         EXPECT_EQ(s.headers, sorted({"Accept: */*", "Content-Length: 1572864", host}));
         EXPECT_EQ(s.body.size(), big.size());
       }},
      {"POST with an empty body", "http_post", url("/echo"), {}, "", true, "",
       [&](const Seen& s) {
         EXPECT_EQ(s.headers, sorted({"Accept: */*", "Content-Length: 0", host}));
         EXPECT_EQ(s.body, "");
       }},
      {"credentials as Basic, not on the request line", "http_get",
       "http://user:p%40ss@127.0.0.1:" + std::to_string(servers_->port("http")) + "/echo#frag", {},
       "", true, "",
       [&](const Seen& s) {
         EXPECT_EQ(s.line, "GET /echo HTTP/1.1");
         EXPECT_EQ(s.headers, sorted({"Accept: */*", host, "authorization: Basic dXNlcjpwQHNz"}));
       }},
      {"10 redirects answered", "http_get", url("/redirect/10"), {}, "", true, "arrived"},
      {"an 11th redirect refused", "http_get", url("/redirect/11"), {}, "", false,
       "error following redirect: too many redirects (" + url("/redirect/1") + ")"},
      {"303 after POST turns into GET without the body", "http_post",
       url("/redirect-to?code=303&url=/echo"), {{"Content-Type", "text/plain"}, {"X-Kept", "1"}},
       "data", true, "",
       [&](const Seen& s) {
         EXPECT_EQ(s.line, "GET /echo HTTP/1.1");
         EXPECT_EQ(s.headers, sorted({"Accept: */*", host, "x-kept: 1"}));
       }},
      {"307 keeps the method and the body", "http_post", url("/redirect-to?code=307&url=/echo"),
       {}, "data", true, "",
       [&](const Seen& s) {
         EXPECT_EQ(s.line, "POST /echo HTTP/1.1");
         EXPECT_EQ(s.body, "data");
       }},
      {"Authorization kept within the origin", "http_get", url("/redirect-to?url=/echo"),
       {{"Authorization", "Bearer t"}}, "", true, "",
       [&](const Seen& s) {
         EXPECT_NE(std::find(s.headers.begin(), s.headers.end(), "authorization: Bearer t"),
                   s.headers.end());
       }},
      {"Authorization dropped for another origin", "http_get",
       url("/redirect-to?url=http://localhost:" + std::to_string(servers_->port("http")) + "/echo"),
       {{"Authorization", "Bearer t"}}, "", true, "",
       [&](const Seen& s) {
         const std::string other = "Host: localhost:" + std::to_string(servers_->port("http"));
         EXPECT_EQ(s.headers, sorted({"Accept: */*", other}));
       }},
      {"no cookie kept from a redirect", "http_get", url("/redirect-to?cookie=c1&url=/echo"), {},
       "", true, "",
       [&](const Seen& s) { EXPECT_EQ(s.headers, sorted({"Accept: */*", host})); }},
      {"Location taken as sent: a blank in the query is %20", "http_get",
       url("/redirect-to?url=/echo%3Fa%20b%23frag"), {}, "", true, "",
       [&](const Seen& s) { EXPECT_EQ(s.line, "GET /echo?a%20b HTTP/1.1"); }},
      {"Location relative to the current path, dot segments resolved, bytes encoded", "http_get",
       url("/redirect-to?url=x/../echo%3Fq%3D%27y%27%C3%A9"), {}, "", true, "",
       // The fixture writes the header in Latin-1: the byte E9.
       [&](const Seen& s) { EXPECT_EQ(s.line, "GET /echo?q=%27y%27%E9 HTTP/1.1"); }},
      {"Location without a scheme: the current one", "http_get",
       url("/redirect-to?url=//localhost:" + std::to_string(servers_->port("http")) + "/echo"), {},
       "", true, "",
       [&](const Seen& s) {
         EXPECT_EQ(s.line, "GET /echo HTTP/1.1");
         EXPECT_NE(std::find(s.headers.begin(), s.headers.end(),
                             "Host: localhost:" + std::to_string(servers_->port("http"))),
                   s.headers.end());
       }},
      {"redirect to ftp refused", "http_get", url("/redirect-to?url=ftp://127.0.0.1/x"), {}, "",
       false,
       "error following redirect: unusable redirect address (" +
           url("/redirect-to?url=ftp://127.0.0.1/x") + ")"},
      {"self-signed certificate refused", "http_get", servers_->url("/echo", "https"), {}, "",
       false, "error sending request: SSL certificate problem: self-signed certificate (" +
                  servers_->url("/echo", "https") + ")"},
      {"closed before the head", "http_get", url("/hangup"), {}, "", false,
       "error sending request: Empty reply from server (" + url("/hangup") + ")"},
      {"closed mid-body", "http_get", url("/truncated"), {}, "", false,
       "error reading response body: transfer closed with 90 bytes remaining to read (" +
           url("/truncated") + ")"},
      {"a stream past 256 MiB refused", "http_get", url("/stream?bytes=269484032"), {}, "", false,
       "error reading response body: response body larger than 256 MiB (" +
           url("/stream?bytes=269484032") + ")"},
      {"a declared length past 256 MiB refused", "http_get", url("/declare?bytes=268435457"), {},
       "", false,
       "error reading response body: response body larger than 256 MiB (" +
           url("/declare?bytes=268435457") + ")"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json args = {{"url", c.url}, {"headers", c.headers.is_null() ? json::object() : c.headers}};
    if (c.command == "http_post") args["body"] = c.body;
    Answer answer = call(c.command, args);
    ASSERT_EQ(answer.ok, c.ok) << answer.text;
    if (c.check) {
      c.check(seen(answer.text));
    } else {
      EXPECT_EQ(answer.text, c.text);
    }
  }
}

TEST_F(HttpRelay, RefusesBeforeSendingAnything) {
  Sink sink;
  struct Case {
    const char* name;
    std::string url;
    json headers;
    std::string text;
  };
  // clang-format off
  const Case cases[] = {
      {"header name with a blank", "http://" + sink.url("/x"), {{"X Bad", "1"}},
       "error building request: invalid header name \"X Bad\" (http://" + sink.url("/x") + ")"},
      {"header value with a line feed", "http://" + sink.url("/x"), {{"X-Key", "a\nb"}},
       "error building request: invalid value for header \"X-Key\" (http://" + sink.url("/x") +
           ")"},
      {"empty header name", "http://" + sink.url("/x"), {{"", "1"}},
       "error building request: invalid header name \"\" (http://" + sink.url("/x") + ")"},
      {"a bare path", "/api/chat", json::object(),
       "error building request: relative URL without a base (/api/chat)"},
      {"ftp", "ftp://" + sink.url("/"), json::object(),
       "error building request: URL scheme is not allowed (ftp://" + sink.url("/") + ")"},
      {"credentials kept out of the text", "ftp://u:secret@" + sink.url("/"), json::object(),
       "error building request: URL scheme is not allowed (ftp://" + sink.url("/") + ")"},
      {"credentials kept out of an unparsable address", "http://u:secret@bad host/",
       json::object(), "error building request: invalid domain character (http://bad host/)"},
      {"credentials kept out when the parser drops a tab", " http://u:se\tcret@bad host/x@y",
       json::object(), "error building request: invalid domain character (http://bad host/x@y)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* command : {"http_get", "http_post"}) {
      Answer answer = call(command, {{"url", c.url}, {"headers", c.headers}, {"body", "x"}});
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.text, c.text);
      EXPECT_FALSE(sink.reached()) << command;
    }
  }
}

TEST_F(HttpRelay, TakesTheProxyFromTheEnvironmentOnEveryCall) {
  const std::string upper = "http://127.0.0.1:" + std::to_string(servers_->port("proxy_upper"));
  const std::string lower = "http://127.0.0.1:" + std::to_string(servers_->port("proxy_lower"));
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> env;
    const char* through;  // the proxy's mark; nullptr: direct
  };
  // clang-format off
  const Case cases[] = {
      {"upper case over lower case", {{"HTTP_PROXY", upper}, {"http_proxy", lower}}, "upper"},
      {"lower case alone", {{"http_proxy", lower}}, "lower"},
      {"ALL_PROXY when HTTP_PROXY is unset", {{"ALL_PROXY", upper}}, "upper"},
      {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", upper}}, nullptr},
      {"NO_PROXY names the host", {{"HTTP_PROXY", upper}, {"NO_PROXY", "127.0.0.1"}}, nullptr},
      {"none under REQUEST_METHOD", {{"HTTP_PROXY", upper}, {"REQUEST_METHOD", "GET"}}, nullptr},
      {"nothing set", {}, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : kProxyVariables) unsetenv(name);
    for (const auto& [name, value] : c.env) setenv(name, value.c_str(), 1);
    Answer answer = get(servers_->url("/echo"));
    ASSERT_TRUE(answer.ok) << answer.text;
    Seen s = seen(answer.text);
    EXPECT_EQ(s.line, "GET /echo HTTP/1.1");
    std::vector<std::string> expected = {
        "Accept: */*", "Host: 127.0.0.1:" + std::to_string(servers_->port("http"))};
    if (c.through) expected.push_back("x-fixture-proxy: " + std::string(c.through));
    // No Proxy-Connection of libcurl's own either.
    EXPECT_EQ(s.headers, sorted(expected));
  }
}

TEST_F(HttpRelay, ConcurrentCallsAnswerIndependently) {
  ReplyProbe slow =
      start("http_get", {{"url", servers_->url("/hold/concurrent")}, {"headers", json::object()}});
  Answer fast = get(servers_->url("/status/200"));
  EXPECT_TRUE(fast.ok) << fast.text;
  EXPECT_FALSE(slow.answered()) << "the held call answered before its server did";
  EXPECT_TRUE(get(servers_->url("/release/concurrent")).ok);
  ASSERT_TRUE(slow.wait());
  EXPECT_EQ(slow.value(), "released");
}

// Calls share no connection, also to the same server one after another;
// each hop of a redirect has its own too.
TEST_F(HttpRelay, EveryCallConnectsAfresh) {
  std::vector<int> peers;
  for (const char* path : {"/echo", "/echo", "/redirect-to?url=/echo"}) {
    Answer answer = get(servers_->url(path));
    ASSERT_TRUE(answer.ok) << answer.text;
    peers.push_back(json::parse(answer.text).value("peer", 0));
  }
  EXPECT_NE(peers[0], peers[1]);
  EXPECT_NE(peers[1], peers[2]);
  EXPECT_NE(peers[0], peers[2]);
}

// More held calls than any pool has threads: the other asynchronous
// commands still answer, and every held call then gets its own body, as
// the string itself.
TEST_F(HttpRelay, HeldCallsHoldUpNoOtherCommand) {
  setenv("XDG_CONFIG_HOME", "/nonexistent-veltora-test", 1);
  std::vector<ReplyProbe> held;
  for (int i = 0; i < 100; ++i)
    held.push_back(
        start("http_get", {{"url", servers_->url("/hold/many")}, {"headers", json::object()}}));
  ReplyProbe theme = start("load_theme", json::object());
  ASSERT_TRUE(theme.wait(30000)) << "load_theme waited for the held calls";
  EXPECT_TRUE(theme.ok()) << theme.error();
  for (auto& probe : held) EXPECT_FALSE(probe.answered());
  EXPECT_TRUE(get(servers_->url("/release/many")).ok);
  for (auto& probe : held) {
    ASSERT_TRUE(probe.wait(30000));
    EXPECT_EQ(probe.value(), "released");
    EXPECT_EQ(probe.form(), webshell::AnswerForm::String);
  }
  unsetenv("XDG_CONFIG_HOME");
}

// Under AddressSanitizer a failed allocation is a report, never a
// bad_alloc, and its shadow memory does not fit under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// The address space the process has mapped now, in bytes.
size_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmSize:")) return std::stoul(line.substr(7)) * 1024;
  return 0;
}

// A body the relay cannot find memory for fails that call, with the
// body-stage text, and the program goes on. The call runs in a child
// process of its own under an address-space limit, well below the body.
TEST_F(HttpRelay, AFailedAllocationFailsOnlyThatCall) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit and AddressSanitizer do not mix";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {
      {"a declared length reserved at once", servers_->url("/declare?bytes=251658240")},
      {"a streamed body that grows", servers_->url("/stream?bytes=209715200")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = "error reading response body: out of memory (" + c.url + ")";
    EXPECT_EXIT(
        {
          // The relay thread and its allocator warm first: only the body
          // may find no room.
          Answer warm = get(servers_->url("/bytes?n=1048576"));
          rlimit limit{};
          getrlimit(RLIMIT_AS, &limit);
          limit.rlim_cur = mapped_bytes() + (size_t{128} << 20);
          setrlimit(RLIMIT_AS, &limit);
          Answer answer = get(c.url);
          Answer after = get(servers_->url("/status/200"));
          std::fprintf(stderr, "%s | %s | %s\n", warm.text.substr(0, 8).c_str(),
                       answer.text.c_str(), after.text.c_str());
          std::_Exit(warm.ok && !answer.ok && answer.text == expected && after.ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// libcurl refuses an option by its return value only: building a hop must
// be refused nothing, for either method.
TEST(RelayHop, BuildingAHopRefusesNoOption) {
  const std::string body = "data";
  for (bool post : {false, true}) {
    SCOPED_TRACE(post ? "POST" : "GET");
    auto hop = veltora::build_relay_hop({"http://127.0.0.1:9/x",
                                         post,
                                         post ? &body : nullptr,
                                         {"accept: */*", "Expect:"},
                                         "http://127.0.0.1:9",
                                         "localhost"});
    ASSERT_TRUE(hop.ok()) << hop.error().message;
    EXPECT_TRUE(hop->get()->easy);
  }
}

// libcurl has no getter for the limit; what it schedules shows it. While a
// connection attempt waits (the listener's queue is full, so the SYN goes
// unanswered), libcurl's default limit schedules nothing past 300 s.
TEST(RelayHop, TheConnectLimitIsNotLibcurlsDefault) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), size), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&addr), size);
  }
  auto hop =
      veltora::build_relay_hop({"http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/",
                                false,
                                nullptr,
                                {},
                                "",
                                ""});
  ASSERT_TRUE(hop.ok()) << hop.error().message;
  CURLM* multi = curl_multi_init();
  curl_multi_add_handle(multi, hop->get()->easy.get());
  long next_ms = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int running = 0;
    curl_multi_perform(multi, &running);
    ASSERT_EQ(running, 1) << "the connection attempt ended";
    curl_multi_timeout(multi, &next_ms);
    if (next_ms > 300 * 1000) break;
    curl_multi_poll(multi, nullptr, 0,
                    next_ms >= 0 && next_ms < 100 ? static_cast<int>(next_ms) : 100, nullptr);
  }
  EXPECT_GT(next_ms, 300 * 1000);
  curl_multi_remove_handle(multi, hop->get()->easy.get());
  curl_multi_cleanup(multi);
  for (int fd : fillers) close(fd);
  close(listener);
}

}  // namespace

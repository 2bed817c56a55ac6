// The relay's proxy settings on Windows (run under Wine): the process
// environment and the current user's Internet Settings in the registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "proxy_rule.hpp"

namespace veltora {

// Google Test finds this PrintTo overload by argument-dependent lookup, so it must sit in veltora
// beside ProxyChoice. A failed EXPECT_EQ then prints the three strings instead of raw bytes.
void PrintTo(const ProxyChoice& c, std::ostream* os) {
  *os << "{http \"" << c.http << "\", https \"" << c.https << "\", no_proxy \"" << c.no_proxy
      << "\"}";
}

namespace {

// Opened under HKEY_CURRENT_USER, so each case changes only the current user's Internet Settings.
constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// Every case clears these first. Because lookups ignore case, clearing "HTTP_PROXY" also clears
// the "http_proxy" that a case sets.
constexpr const wchar_t* kVariables[] = {L"ALL_PROXY", L"HTTP_PROXY", L"HTTPS_PROXY", L"NO_PROXY",
                                         L"REQUEST_METHOD"};

// A field left empty is deleted from the key rather than written, so "no value" and "value 0" can
// be tested separately.
struct Registry {
  std::optional<DWORD> enable;
  std::optional<std::wstring> server;
  std::optional<std::wstring> bypass;
};

// The key is created if it is missing. ASSERT_EQ works here because the function returns void.
void write_registry(const Registry& r) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // The size passed includes the terminating NUL. For example, "reg.example:3128" has 16
  // characters, so (16 + 1) * 2 = 34 bytes are written.
  auto text = [&](const wchar_t* name, const std::optional<std::wstring>& value) {
    if (!value) {
      RegDeleteValueW(key, name);
      return;
    }
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                   static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
  };
  if (r.enable) {
    RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*r.enable),
                   sizeof(DWORD));
  } else {
    RegDeleteValueW(key, L"ProxyEnable");
  }
  text(L"ProxyServer", r.server);
  text(L"ProxyOverride", r.bypass);
  RegCloseKey(key);
}

TEST(ProxyWin32, TheRegistryFillsWhatTheEnvironmentLeavesUnset) {
  const Registry on{1, L"reg.example:3128", L"localhost;*.corp.example;<local>"};
  struct Case {
    const char* name;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> env;
    Registry registry;
    ProxyChoice expected;
  };
  // The expected values show the rules. An environment variable wins per setting. ProxyServer
  // fills both http and https. ProxyOverride's ";" becomes "," and "*." is dropped. ProxyEnable 0
  // or absent, or any REQUEST_METHOD, gives all empty.
  const Case cases[] = {
      {"no registry values, no environment", {}, {}, {}},
      {"environment only", {{L"http_proxy", L"env:1"}}, {}, {"env:1", "", ""}},
      {"registry for every setting",
       {},
       on,
       {"reg.example:3128", "reg.example:3128", "localhost,corp.example,<local>"}},
      {"environment first",
       {{L"HTTPS_PROXY", L"env:2"}, {L"no_proxy", L"a"}},
       on,
       {"reg.example:3128", "env:2", "a"}},
      {"ProxyEnable 0", {}, {0, L"reg.example:3128", L"x"}, {}},
      {"no ProxyEnable", {}, {std::nullopt, L"reg.example:3128", L"x"}, {}},
      {"REQUEST_METHOD set", {{L"REQUEST_METHOD", L"GET"}}, on, {}},
      {"non-ASCII text as UTF-8",
       {},
       {1, L"pr\u00f8xy:8080", std::nullopt},
       {"pr\xC3\xB8xy:8080", "pr\xC3\xB8xy:8080", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows names are case-insensitive: one variable per name.
    for (const wchar_t* name : kVariables) SetEnvironmentVariableW(name, nullptr);
    for (const auto& [name, value] : c.env) SetEnvironmentVariableW(name, value);
    // An empty Registry deletes all three values, so settings from the previous case cannot carry
    // over.
    write_registry(c.registry);
    EXPECT_EQ(system_proxies(), c.expected);
  }
  // Leaves neither variables nor registry values behind for later tests in the same process.
  for (const wchar_t* name : kVariables) SetEnvironmentVariableW(name, nullptr);
  write_registry({});
}

TEST(ProxyWin32, ReadsTheEnvironment) {
  SetEnvironmentVariableW(L"HTTP_PROXY", L"");
  // A variable set to an empty string counts as present, not as unset.
  EXPECT_EQ(system_env("HTTP_PROXY"), std::optional<std::string>(""));
  SetEnvironmentVariableW(L"HTTP_PROXY", L"h\u00e9:1");
  // The name is looked up without regard to case, and the value comes back as UTF-8: "é" becomes
  // the bytes C3 A9.
  EXPECT_EQ(system_env("http_proxy"), std::optional<std::string>("h\xC3\xA9:1"));
  SetEnvironmentVariableW(L"HTTP_PROXY", nullptr);
  EXPECT_EQ(system_env("HTTP_PROXY"), std::nullopt);
}

}  // namespace
}  // namespace veltora

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

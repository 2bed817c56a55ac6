// The Windows build: the process environment and the current user's
// Internet Settings in the registry.
#include <windows.h>

#include <vector>

#include "proxy_rule.hpp"

namespace veltora {
namespace {

// Converts UTF-8 to UTF-16. The first call counts the units including the terminator. When
// conversion fails (n is 0), one slot is still made, so the final resize leaves an empty string
// instead of underflowing.
std::wstring widen(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

// An explicit length is passed, so no terminator is counted and nothing needs trimming. A failed
// conversion gives n of 0 and an empty string.
std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

constexpr wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::optional<std::string> read_text(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  // One extra wide character beyond the reported byte size lets a value stored without its
  // terminator still fit. got then reports the bytes actually written.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got) !=
      ERROR_SUCCESS)
    return {};
  // The stored text may or may not end with its terminator.
  std::wstring text(buffer.data(), got / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return narrow(text);
}

}  // namespace

std::optional<std::string> system_env(const char* name) {
  std::wstring wide = widen(name);
  DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;  // a variable set to "" still needs 1 (the terminator)
  std::wstring value(n, L'\0');
  DWORD got = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  // If the variable grew between the two calls, got is the new required size (not below n), and
  // the value becomes empty instead of a partial buffer.
  value.resize(got < n ? got : 0);
  return narrow(value);
}

std::optional<RegistryProxy> system_registry_proxy() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return std::nullopt;
  RegistryProxy proxy;
  // enabled keeps its default when ProxyEnable is missing or not a DWORD. server and bypass are
  // nullopt when their values are missing or not text.
  DWORD enable = 0, type = 0, size = sizeof(enable);
  if (RegQueryValueExW(key, L"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&enable),
                       &size) == ERROR_SUCCESS &&
      type == REG_DWORD)
    proxy.enabled = enable != 0;
  proxy.server = read_text(key, L"ProxyServer");
  proxy.bypass = read_text(key, L"ProxyOverride");
  RegCloseKey(key);
  return proxy;
}

}  // namespace veltora

// Opening on Windows: folders in File Explorer, everything else through
// ShellExecuteExW; programs and launchers refused.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <array>
#include <string>

#include "external_checks.hpp"
#include "osctl/text.hpp"

namespace veltora {
namespace {

std::wstring wide(const std::string& text) {
  std::u16string u = osctl::utf8_to_utf16(text);
  return std::wstring(u.begin(), u.end());
}

// The system's message for |code|, then " (os error N)".
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string message;
  if (n && buffer) message.assign(buffer, buffer + n);
  LocalFree(buffer);
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r'))
    message.pop_back();
  return osctl::utf16_to_utf8(message) + " (os error " + std::to_string(code) + ")";
}

bool show_folder(const std::wstring& path) {
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str());
  bool shown = false;
  if (item) {
    PCUITEMID_CHILD selected[] = {item};  // the folder itself is the one item
    shown = SUCCEEDED(SHOpenFolderAndSelectItems(item, 1, selected, 0));
    ILFree(item);
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return shown;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A path (UNC, drive letter, or no scheme at all), a file: address or an
// existing file: what the shell opens by its file type. An address of any
// other scheme goes to that scheme's handler, whatever its text ends with.
bool names_a_file(const std::string& target) {
  if (target.find(':') == std::string::npos) return true;
  if (target.size() > 1 && is_separator(target[0]) && is_separator(target[1])) return true;
  if (target.size() > 1 && is_ascii_letter(target[0]) && target[1] == ':') return true;
  if (osctl::ascii_lower(target.substr(0, 5)) == "file:") return true;
  const DWORD attributes = GetFileAttributesW(wide(target).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool has_program_extension(const std::string& path) {
  static constexpr std::array<std::string_view, 20> kPrograms = {
      ".exe", ".com", ".bat", ".cmd", ".ps1", ".vbs", ".vbe", ".js",  ".jse", ".wsf",
      ".wsh", ".msi", ".msp", ".scr", ".pif", ".lnk", ".cpl", ".hta", ".reg", ".appref-ms"};
  // Trailing dots and blanks are dropped by Windows when it opens a file.
  std::string name = osctl::ascii_lower(path);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  for (std::string_view ext : kPrograms)
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      return true;
  return false;
}

}  // namespace

bool is_launcher(const std::string& target) {
  return names_a_file(target) && has_program_extension(target);
}

webshell::Result<void> open_external_target(const std::string& target) {
  const std::wstring file = wide(target);
  const wchar_t* verb = nullptr;
  DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (show_folder(file)) return {};
    verb = L"explore";
  } else if (is_launcher(target)) {
    return webshell::make_error(kRefusedFileType);
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;  // 112 bytes on 64-bit Windows
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return webshell::make_error(error_text(GetLastError()));
  return {};
}

}  // namespace veltora

/*
 * Turns a Win32 error code into text: it converts the code to an HRESULT, asks FormatMessageW for
 * the system's message, and passes that message, empty when Windows has none, together with the
 * code to format_error_code.
 */
#include "osctl/win32/windows_error_text.hpp"

#include <windows.h>

#include "osctl/identity.hpp"
#include "osctl/text.hpp"

namespace osctl {

std::string windows_error_text(std::uint32_t last_error) {
  const std::uint32_t code = hresult_from_win32(last_error);
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the "buffer" argument receives a LocalAlloc'ed
  // pointer, which we free.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) {
    message = utf16_to_utf8(std::u16string(buffer, buffer + length));
  }
  if (buffer != nullptr) LocalFree(buffer);
  // The HRESULT is passed on, not the raw code, so error 5 shows as 0x80070005.
  return format_error_code(message, code);
}

}  // namespace osctl

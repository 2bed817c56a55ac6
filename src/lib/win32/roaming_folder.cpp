#include "roaming_folder.hpp"

// windows.h first: the shell headers build on its macros.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace veltora {

const char kPathSeparator = '\\';

std::optional<std::string> roaming_app_data_folder() {
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
  std::optional<std::string> out;
  if (hr == S_OK && path) {
    int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      std::string text(static_cast<size_t>(size), '\0');
      WideCharToMultiByte(CP_UTF8, 0, path, -1, text.data(), size, nullptr, nullptr);
      text.resize(static_cast<size_t>(size - 1));
      out = std::move(text);
    }
  }
  // Freed whether or not the call succeeded.
  CoTaskMemFree(path);
  return out;
}

}  // namespace veltora

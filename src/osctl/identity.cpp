/*
 * Derives an application name from a window's executable path and decides which windows are the
 * user's working windows and which names are this program's. Also formats Windows error codes into
 * messages.
 */
#include "osctl/identity.hpp"

#include <array>
#include <cstdio>

#include "osctl/text.hpp"

namespace osctl {
namespace {

// The application identifier, the package name and the product name.
constexpr std::array<std::string_view, 3> kOwnProcessNames = {"net.veltoraco.desktop", "borvak-app",
                                                              "veltora"};

void strip_suffix_repeatedly(std::string& text, std::string_view suffix) {
  while (text.size() >= suffix.size() &&
         std::string_view(text).substr(text.size() - suffix.size()) == suffix) {
    text.resize(text.size() - suffix.size());
  }
}

}  // namespace

std::string exe_stem(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // All trailing ".exe" are stripped before any ".EXE". So "a.exe.EXE" becomes "a.exe", and
  // "a.Exe" is kept whole.
  strip_suffix_repeatedly(name, ".exe");
  strip_suffix_repeatedly(name, ".EXE");
  return name;
}

std::string window_exe_stem(Desktop& desktop, WindowId window) {
  return exe_stem(desktop.executable_path(window));
}

std::string window_title(Desktop& desktop, WindowId window) { return desktop.title(window); }

bool is_user_window(Desktop& desktop, WindowId window) {
  return desktop.is_visible(window) && !desktop.is_tool_window(window) &&
         !trim_white_space(window_title(desktop, window)).empty();
}

// Trims and lower-cases ASCII letters before comparing, so a name padded with spaces or in upper
// case still matches. A blank name never does.
bool is_own_process(std::string_view app) {
  const std::string_view trimmed = trim_white_space(app);
  if (trimmed.empty()) return false;
  const std::string name = ascii_lower(trimmed);
  for (const std::string_view own : kOwnProcessNames) {
    if (name == own) return true;
  }
  return false;
}

std::uint32_t hresult_from_win32(std::uint32_t last_error) {
  // Read as signed: only positive values are mapped into the Win32 facility.
  if (static_cast<std::int32_t>(last_error) <= 0) return last_error;
  // For example, 5 becomes 0x80070005. Zero and values with the top bit set, such as an existing
  // HRESULT, pass through unchanged.
  return 0x80070000u | (last_error & 0xFFFFu);
}

std::string format_error_code(std::string_view message, std::uint32_t code) {
  while (!message.empty() &&
         std::string_view("\t\n\v\f\r ").find(message.back()) != std::string_view::npos) {
    message.remove_suffix(1);
  }
  // Eleven bytes hold "0x", eight hex digits and the terminator. For message "Access denied.\r\n"
  // and code 5, the result is "Access denied. (0x00000005)".
  std::array<char, 11> hex{};
  std::snprintf(hex.data(), hex.size(), "0x%08X", static_cast<unsigned>(code));
  if (message.empty()) return hex.data();
  std::string out(message);
  out += " (";
  out += hex.data();
  out += ')';
  return out;
}

}  // namespace osctl

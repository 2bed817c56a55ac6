// Which window belongs to which application, which windows are the user's
// working windows, which names are this program's, and how a failed
// platform call is written into an error message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "osctl/desktop.hpp"

namespace osctl {

// The application name for an executable path: the file name without its
// folder ('\' or '/'), without trailing ".exe"s and then ".EXE"s.
std::string exe_stem(std::string_view path);

// The application name of the window's process; "" when unknown.
std::string window_exe_stem(Desktop& desktop, WindowId window);
// The window's caption, untrimmed; "" when none.
std::string window_title(Desktop& desktop, WindowId window);
// Visible, not a tool window, and a title that is not only white space.
bool is_user_window(Desktop& desktop, WindowId window);
// Whether an application name is one of this program's names.
bool is_own_process(std::string_view app);

// HRESULT_FROM_WIN32 of a last-error value.
std::uint32_t hresult_from_win32(std::uint32_t last_error);
// "message (0xXXXXXXXX)", or the code alone when the message is empty;
// trailing tabs, line breaks and blanks of the message are dropped.
std::string format_error_code(std::string_view message, std::uint32_t code);

}  // namespace osctl

// One shell operation and the tables that bind the backend's handlers to
// the names in webshell/shell_operations.hpp, area by area. Loop thread
// only.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webshell/invoke.hpp"
#include "webshell/op_args.hpp"
#include "webshell/result.hpp"

namespace webshell::gtk {

class ShellApp;

// Answers |invoke| now or later, or returns the refusal it is answered
// with; it never does both.
using ShellOp = Result<void> (*)(ShellApp&, Invoke&);

// Answers |in| with |value| now.
inline Result<void> answer(Invoke& in, const nlohmann::json& value) {
  in.reply.resolve(value);
  return {};
}

struct OpBinding {
  std::string_view name;
  ShellOp run;
};

std::span<const OpBinding> app_operations();       // app_ops.cpp
std::span<const OpBinding> event_operations();     // app_ops.cpp
std::span<const OpBinding> window_operations();    // window_ops.cpp
std::span<const OpBinding> webview_operations();   // webview_ops.cpp
std::span<const OpBinding> path_operations();      // path_ops.cpp
std::span<const OpBinding> opener_operations();    // opener_ops.cpp
std::span<const OpBinding> image_operations();     // image_ops.cpp
std::span<const OpBinding> menu_operations();      // menu_ops.cpp
std::span<const OpBinding> tray_operations();      // tray_ops.cpp
std::span<const OpBinding> resource_operations();  // page_resources.cpp

}  // namespace webshell::gtk

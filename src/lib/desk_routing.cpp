/*
 * Sends the desk window to a route and resizes windows as commands. A route is stripped of "/app/"
 * prefixes and leading slashes, then filtered to letters, digits, "-", "/" and "_" before it is
 * spliced into a script. The window work is posted to the event loop, so each command answers once
 * its task is queued.
 */
#include "desk_routing.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "setup_app.hpp"

namespace veltora {

using nlohmann::json;
using webshell::Result;

namespace {

constexpr char kLoopGone[] = "the event loop has ended";

// ASCII letters and digits pass before any ICU lookup; beyond them, any alphabetic or numeric code
// point of any script passes.
bool route_char(UChar32 c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
    return true;
  return c == '-' || c == '/' || c == '_';
}

}  // namespace

// Copies each accepted character's own bytes from the input, so kept UTF-8 is unchanged and no
// quote or backslash ever reaches the output.
std::string sanitize_route(std::string_view route) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(route.data());
  const auto length = static_cast<int32_t>(route.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // Bytes that are not UTF-8 are no characters: dropped.
    if (c >= 0 && route_char(c))
      out.append(route.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
  return out;
}

// Example: "/app//sales-invoice/new" loses "/app/", then the extra slash, giving
// "sales-invoice/new".
std::string clean_desk_route(std::string_view route) {
  while (route.substr(0, 5) == "/app/") route.remove_prefix(5);
  while (!route.empty() && route.front() == '/') route.remove_prefix(1);
  return sanitize_route(route);
}

std::string set_route_script(const std::string& r) {
  return "try{ (window.frappe&&frappe.set_route)?frappe.set_route('" + r +
         "'):(window.location.href='/app/" + r + "'); }catch(e){ window.location.href='/app/" + r +
         "'; }";
}

Result<json> open_desk_route(const CommandCall& call) {
  if (!webshell::App::window_exists(kDeskLabel))
    return webshell::make_error("desk window introuvable");
  std::string script = set_route_script(clean_desk_route(call.args.text("route")));
  // The script goes before the focus request, both on the loop thread.
  bool posted = webshell::App::post([script = std::move(script)](webshell::App& app) {
    auto desk = app.get_window(kDeskLabel);
    // The window may close between the check above and this task; then nothing happens.
    if (!desk) return;
    if (desk->eval(script)) (void)desk->set_focus();
  });
  if (!posted) return webshell::make_error(kLoopGone);
  // Null means only that the task was queued, not that the route was reached.
  return json(nullptr);
}

Result<json> resize_window(const CommandCall& call) {
  const std::string& label = call.args.text("label");
  if (!webshell::App::window_exists(label)) return webshell::make_error("window not found");
  const webshell::LogicalSize size{call.args.number("width"), call.args.number("height")};
  // The label is captured by copy because the task may run after this call has returned.
  bool posted = webshell::App::post([label, size](webshell::App& app) {
    if (auto window = app.get_window(label)) (void)window->set_size(size);
  });
  if (!posted) return webshell::make_error(kLoopGone);
  return json(nullptr);
}

}  // namespace veltora

// The webview area of the shell's own operations: each window holds one
// web view, under the window's label.

#include "shell_app.hpp"
#include "shell_op.hpp"
#include "window_geometry.hpp"

namespace webshell::gtk {
namespace {

using nlohmann::json;

// Each window holds one view, so every open window's label appears twice: once as the view's label
// and once as the window holding it. With no windows open the answer is an empty array.
Result<void> wv_get_all_webviews(ShellApp& app, Invoke& in) {
  json out = json::array();
  for (const auto& label : app.window_labels())
    out.push_back({{"label", label}, {"windowLabel", label}});
  return answer(in, out);
}

// The allocation is the view's place inside its window in logical pixels. Multiplying by the
// window's scale factor gives physical pixels, so x 10 at scale 2 answers 20.
Result<void> wv_webview_position(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  return answer(in, xy(a.x * scale_of(w), a.y * scale_of(w)));
}

// The same scaling as the position: an allocation of 400 by 300 at scale 2 answers 800 by 600.
Result<void> wv_webview_size(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  return answer(in, wh(a.width * scale_of(w), a.height * scale_of(w)));
}

Result<void> wv_internal_toggle_devtools(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
  // The shell's own flag, not the inspector, decides which call runs, so two toggles in a row show
  // and then close.
  if (w->devtools_open)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  w->devtools_open = !w->devtools_open;
  return answer(in, nullptr);
}

// Each name a page sends is bound to its handler here, and webview_operations hands the table out.
constexpr OpBinding kWebview[] = {
    {"plugin:webview|get_all_webviews", wv_get_all_webviews},
    {"plugin:webview|internal_toggle_devtools", wv_internal_toggle_devtools},
    {"plugin:webview|webview_position", wv_webview_position},
    {"plugin:webview|webview_size", wv_webview_size},
};

}  // namespace

// The span views a static table, so it stays valid for the program's whole run.
std::span<const OpBinding> webview_operations() { return kWebview; }

}  // namespace webshell::gtk

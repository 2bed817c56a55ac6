// The desktop web-view shell: windows with web views found by label, the
// main-thread event loop, posting to it, and exit with a code.
//
// Threads: everything here runs on the main (loop) thread unless a comment
// says otherwise. App::post is the way in from other threads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/context.hpp"
#include "webshell/image.hpp"
#include "webshell/invoke.hpp"
#include "webshell/result.hpp"
#include "webshell/url.hpp"

namespace webshell {

struct LogicalSize {
  double width = 0, height = 0;
};
struct LogicalPosition {
  double x = 0, y = 0;
};
struct PhysicalPosition {
  int x = 0, y = 0;
};
struct PhysicalSize {
  int width = 0, height = 0;
};
struct LogicalRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// PageProcessEnded: the web process of the window's page ended under it (a
// crash, a kill, WebKit's memory limit); what the page held has gone, and
// the page loads again after the shell's back-off (reload_backoff.hpp).
enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, PageProcessEnded };

struct WindowEvent {
  WindowEventKind kind;
};

struct WindowOptions {
  std::string label;
  std::optional<Url> url;  // absent: about:blank
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalPosition> position;  // ignored when centred
  bool resizable = true;
  bool center = false;
  bool always_on_top = false;
  bool decorations = true;
  bool transparent = false;
  bool skip_taskbar = false;
  bool focus = true;
  bool visible = true;
  // Runs in the main frame at the start of every load, before the page's
  // own scripts.
  std::string init_script;
  // What loads again when the web process ends under the page: the address
  // the window last committed, or with this set, |url| again.
  bool reload_first_address = false;
  // With this set, a page that cannot be reached for a reason of the network
  // or the server (name resolution, a connection refused or reset, a
  // time-out, no route) loads again by itself: at once when the system says
  // the network changed, else after the back-off of the web-process reloads.
  // An answer with an error status is a loaded page; a certificate failure
  // is never passed over. Meanwhile the window shows |unreachable_page|
  // (HTML), or with none, nothing: it is hidden until its page has loaded.
  bool load_again_when_unreachable = false;
  std::string unreachable_page;
};

// A menu entry: chosen entries reach the handler by id.
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct Menu {
  std::vector<MenuItem> items;
};

struct TrayOptions {
  std::string id;
  Image icon;
  std::string tooltip;  // the tip text
  std::string title;    // empty: none
  Menu menu;
  bool menu_on_left_click = true;
  // Called on the loop thread with the id of the chosen menu entry.
  std::function<void(const std::string& item_id)> on_menu_event;
};

class App;

// A window found by label. The handle holds only the label: every operation
// looks the window up again and fails with "window not found" once it has
// gone. Sizes and positions from pages are clamped to what the window
// system accepts; no number makes an operation end the process.
class Window {
 public:
  Window(App& app, std::string label) : app_(&app), label_(std::move(label)) {}

  const std::string& label() const { return label_; }

  Result<void> show();
  Result<void> hide();
  Result<void> set_focus();
  Result<bool> is_visible();
  // Runs a script in the main frame without waiting for its result.
  Result<void> eval(const std::string& script);
  Result<void> set_size(LogicalSize size);
  Result<void> set_position(LogicalPosition position);
  Result<PhysicalPosition> outer_position();
  Result<PhysicalSize> inner_size();
  Result<void> set_resizable(bool resizable);
  Result<void> start_dragging();
  Result<double> scale_factor();
  Result<std::string> title();
  Result<std::string> url();
  Result<void> close();
  // Replaces the window's event handler.
  Result<void> on_event(std::function<void(const WindowEvent&)> handler);

 private:
  App* app_;
  std::string label_;
};

enum class WindowOp { Show, Hide, SetFocus, Close, StartDragging };

// The running application, handed to the set-up step and to handlers. The
// GTK backend and the in-memory test shell implement it.
class App {
 public:
  virtual ~App() = default;

  virtual Result<Window> create_window(const WindowOptions& options) = 0;
  virtual std::optional<Window> get_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;

  virtual const Context& context() const = 0;
  const std::optional<Image>& default_window_icon() const { return context().default_window_icon; }
  // Decodes a PNG file to RGBA pixels.
  virtual Result<Image> decode_png(std::span<const uint8_t> png) = 0;
  // Work area of the primary monitor in logical pixels.
  virtual Result<LogicalRect> primary_work_area() = 0;

  // Menus and the notification-area icon. A built icon stays until the
  // process ends or a page that the capability allows removes it by its id
  // (tray|remove_by_id).
  virtual Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled,
                                            std::optional<std::string> accelerator) = 0;
  virtual Result<Menu> create_menu(std::vector<MenuItem> items) = 0;
  virtual Result<void> create_tray(TrayOptions options) = 0;

  // Events to pages: every page that listens for |event|, or only the
  // pages of one window. The payload reaches handlers as-is.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
  virtual Result<void> emit_to(const std::string& label, const std::string& event,
                               const nlohmann::json& payload) = 0;

  // Ends the process with |code| at once: running tasks are not waited for.
  // Idempotent.
  virtual void exit(int code) = 0;

  // Queues |task| for the main thread. Callable on any thread. Returns
  // false once the application is exiting (the task is then dropped).
  static bool post(std::function<void(App&)> task);

  // Whether a window with this label exists now. Callable on any thread;
  // the window may close right after.
  static bool window_exists(std::string_view label);

  // Window operations by label, used through Window.
  virtual Result<void> window_do(const std::string& label, WindowOp op) = 0;
  virtual Result<bool> window_is_visible(const std::string& label) = 0;
  virtual Result<void> window_eval(const std::string& label, const std::string& script) = 0;
  virtual Result<void> window_set_size(const std::string& label, LogicalSize size) = 0;
  virtual Result<void> window_set_position(const std::string& label, LogicalPosition pos) = 0;
  virtual Result<PhysicalPosition> window_outer_position(const std::string& label) = 0;
  virtual Result<PhysicalSize> window_inner_size(const std::string& label) = 0;
  virtual Result<void> window_set_resizable(const std::string& label, bool resizable) = 0;
  virtual Result<double> window_scale_factor(const std::string& label) = 0;
  virtual Result<std::string> window_title(const std::string& label) = 0;
  virtual Result<std::string> window_url(const std::string& label) = 0;
  virtual Result<void> window_on_event(const std::string& label,
                                       std::function<void(const WindowEvent&)> handler) = 0;
};

inline Result<void> Window::show() { return app_->window_do(label_, WindowOp::Show); }
inline Result<void> Window::hide() { return app_->window_do(label_, WindowOp::Hide); }
inline Result<void> Window::set_focus() { return app_->window_do(label_, WindowOp::SetFocus); }
inline Result<void> Window::close() { return app_->window_do(label_, WindowOp::Close); }
inline Result<void> Window::start_dragging() {
  return app_->window_do(label_, WindowOp::StartDragging);
}
inline Result<bool> Window::is_visible() { return app_->window_is_visible(label_); }
inline Result<void> Window::eval(const std::string& script) {
  return app_->window_eval(label_, script);
}
inline Result<void> Window::set_size(LogicalSize size) {
  return app_->window_set_size(label_, size);
}
inline Result<void> Window::set_position(LogicalPosition position) {
  return app_->window_set_position(label_, position);
}
inline Result<PhysicalPosition> Window::outer_position() {
  return app_->window_outer_position(label_);
}
inline Result<PhysicalSize> Window::inner_size() { return app_->window_inner_size(label_); }
inline Result<void> Window::set_resizable(bool resizable) {
  return app_->window_set_resizable(label_, resizable);
}
inline Result<double> Window::scale_factor() { return app_->window_scale_factor(label_); }
inline Result<std::string> Window::title() { return app_->window_title(label_); }
inline Result<std::string> Window::url() { return app_->window_url(label_); }
inline Result<void> Window::on_event(std::function<void(const WindowEvent&)> handler) {
  return app_->window_on_event(label_, std::move(handler));
}

// A plugin of the shell. Its page script and its operations are the
// shell's own; the program chooses which plugins to add.
struct Plugin {
  std::string name;
  std::string page_script;
};

// The global keyboard-shortcut service with an empty list of shortcuts and
// no handler.
Plugin global_shortcut_plugin();
// The link and path opener with its defaults (link-click script on).
Plugin opener_plugin();

using SetupFn = std::function<Result<void>(App&)>;

class Application {
 public:
  Application(Application&&) noexcept;
  ~Application();
  // Runs the event loop on the calling thread; never returns. The process
  // ends with the code of the exit request.
  [[noreturn]] void run();

  struct Impl;
  explicit Application(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder& plugin(Plugin plugin);
  Builder& setup(SetupFn setup);
  // The program's command handler, for every name not starting "plugin:".
  Builder& invoke_handler(CommandHandler handler);
  // One application per session bus, under the context's identifier: a
  // later start of the same user hands over to the running one, which
  // calls |on_second_start| on the loop thread; nothing that start was
  // given reaches it. Without a session bus each start runs on its own.
  Builder& single_instance(std::function<void(App&)> on_second_start);
  // Builds the application from the context. Fails when no display can be
  // opened. Valid once. With single_instance, a start that handed over
  // ends the process here with code 0, before opening the display; it
  // fails, without opening the display, when the running one does not
  // answer within a few seconds.
  Result<Application> build(Context context);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace webshell

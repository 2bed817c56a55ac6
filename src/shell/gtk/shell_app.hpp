// The GTK backend's application object, shared by the backend's files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gobject_ptr.hpp"
#include "image_decoding.hpp"
#include "page_resources.hpp"
#include "tray_registry.hpp"
#include "window_state.hpp"
#include "webshell/app.hpp"
#include "webshell/compositing.hpp"
#include "webshell/invoke.hpp"
#include "webshell/page_budget.hpp"

namespace webshell {
namespace gtk {

class ShellApp;

inline constexpr char kWindowNotFound[] = "window not found";

// Coordinates X accepts; anything a page sends is brought inside these.
inline constexpr double kMinCoord = -32768, kMaxCoord = 32767;
inline constexpr double kMinSize = 1, kMaxSize = 32767;

inline int clamp_to(double v, double lo, double hi) {
  if (std::isnan(v)) return static_cast<int>(lo < 0 && hi > 0 ? 0 : lo);
  return static_cast<int>(std::clamp(std::round(v), lo, hi));
}

inline std::atomic<bool> g_exiting{false};

// Only the thread that runs the main loop touches GTK, WebKit and the
// shell's objects. The thread that builds the application is the one that
// runs it.
inline std::thread::id g_loop_thread;
inline void assert_loop_thread() { assert(std::this_thread::get_id() == g_loop_thread); }

// Connects the handlers that bring |state|'s page back when its web
// process ends.
void watch_page_process(WindowState* state);
// Connects the handlers that load |state|'s page again when it could not be
// reached (WindowOptions::load_again_when_unreachable).
void watch_unreachable(WindowState* state);

// Keeps the any-thread set of open labels (App::window_exists) in step.
void note_window_label(const std::string& label, bool open);
inline std::atomic<ShellApp*> g_app{nullptr};

// The running application. Loop thread only, except context(), which is
// read-only once built.
class ShellApp final : public App {
 public:
  // Called on the thread that will run the loop.
  ShellApp(Context context, std::vector<Plugin> plugins, SetupFn setup, CommandHandler handler);
  ~ShellApp() override = default;

  // Runs the set-up step and the loop; ends the process.
  [[noreturn]] void run();

  // App
  Result<Window> create_window(const WindowOptions& options) override;
  std::optional<Window> get_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  const Context& context() const override { return context_; }
  Result<Image> decode_png(std::span<const uint8_t> png) override;
  Result<LogicalRect> primary_work_area() override;
  Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled,
                                    std::optional<std::string> accelerator) override;
  Result<Menu> create_menu(std::vector<MenuItem> items) override;
  Result<void> create_tray(TrayOptions options) override;
  void exit(int code) override;
  Result<void> window_do(const std::string& label, WindowOp op) override;
  Result<bool> window_is_visible(const std::string& label) override;
  Result<void> window_eval(const std::string& label, const std::string& script) override;
  Result<void> window_set_size(const std::string& label, LogicalSize size) override;
  Result<void> window_set_position(const std::string& label, LogicalPosition pos) override;
  Result<PhysicalPosition> window_outer_position(const std::string& label) override;
  Result<PhysicalSize> window_inner_size(const std::string& label) override;
  Result<void> window_set_resizable(const std::string& label, bool resizable) override;
  Result<double> window_scale_factor(const std::string& label) override;
  Result<std::string> window_title(const std::string& label) override;
  Result<std::string> window_url(const std::string& label) override;
  Result<void> window_on_event(const std::string& label,
                               std::function<void(const WindowEvent&)> handler) override;

  void emit(const std::string& event, const nlohmann::json& payload) override;
  Result<void> emit_to(const std::string& label, const std::string& event,
                       const nlohmann::json& payload) override;

  // Backend internals, used by the signal handlers.
  // A web view for |state|'s window, related to |related| (sharing its web
  // process) when given; its handlers are connected through |state|.
  WebKitWebView* new_web_view(WebKitWebView* related, const std::string& init_script,
                              WindowState* state);
  // A bridge call from |state|'s web view: answered exactly once.
  void handle_message(WindowState* state, WebKitUserMessage* message);
  // What the web process of |state|'s view tells of one of its documents
  // ("webshell.document": id, "shown", "cached" or "gone", and the
  // document's own address). A new document starts with no listeners and
  // no resources; one that comes back from the back/forward cache finds its
  // own again (its open menus and notification-area icons went when it was
  // left). webshell/view_documents.hpp says when a document has gone.
  void document_message(WindowState* state, WebKitUserMessage* message);
  // |state|'s view committed a load: the documents it replaced have gone.
  void load_committed(WindowState* state);
  // Lets go of everything the documents of |state|'s view held, when the
  // window goes or its web process ends.
  void release_documents(WindowState* state);
  // The web process of |state|'s page ended under it: its documents go,
  // and the page loads again after the back-off.
  void page_process_ended(WindowState* state);
  // The system says the network changed: pages out of reach load at once.
  void network_changed();
  // The window and document that made |in|, while that document is the one
  // in its view: "window not found", or "the page has gone".
  struct CallingDocument {
    WindowState* window;
    const WindowState::Document* document;
  };
  Result<CallingDocument> calling_document(const Invoke& in);
  // Shell operations' access to the event listeners of a document. A
  // listener past the page's budget is refused.
  Result<void> add_listener(const CallingDocument& caller, const std::string& event, uint64_t id);
  void remove_listener(const CallingDocument& caller, const std::string& event, uint64_t id);
  void adopt_popup(std::unique_ptr<WindowState> state);
  // Frees the state of a window being destroyed.
  void window_destroyed(WindowState* state);
  // Closes every window and ends the process with |code|.
  [[noreturn]] void finish(int code);
  Result<void> run_setup() {
    assert_loop_thread();
    return setup_ ? setup_(*this) : Result<void>{};
  }
  // What pages made through the menu, tray, image and resources operations.
  PageResources& resources() { return resources_; }
  // Every notification-area icon, the program's and those pages made,
  // each with what pages did to it.
  TrayRegistry& trays() { return trays_; }

  // The program's window with this label, or null.
  WindowState* find(const std::string& label);

 private:
  // One bridge call, in its turn among the page's calls; one with bytes
  // goes on once they have been read.
  void run_message(WindowState* state, WebKitUserMessage* message);
  void dispatch_invoke(Invoke invoke);
  // Runs the calls that waited behind one whose bytes were read.
  void run_waiting_calls(const std::shared_ptr<WindowState::CallQueue>& queue);

  Context context_;
  std::vector<Plugin> plugins_;
  SetupFn setup_;
  CommandHandler handler_;
  GObjectPtr<WebKitWebContext> web_context_;
  Compositing compositing_ = Compositing::EngineDefault;  // decided once, at start
  // The handler ids each page listens with, by event name; by page key.
  struct PageListeners {
    WindowState* window = nullptr;
    const WindowState::Document* document = nullptr;
    std::unordered_map<std::string, std::set<uint64_t>> by_event;
    Budget count{kMaxPageListeners, "event listeners"};
  };
  std::map<const void*, PageListeners> listeners_;
  // What lets go of a document's holdings when it has gone.
  ViewDocuments::Release releaser();
  std::map<std::string, std::unique_ptr<WindowState>, std::less<>> windows_;
  std::vector<std::unique_ptr<WindowState>> popups_;
  TrayRegistry trays_;
  PageResources resources_;
  int exit_code_ = 0;
};

}  // namespace gtk
}  // namespace webshell

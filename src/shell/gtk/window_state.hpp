// One window of the shell with its web view: the program's windows (with
// a label) and the windows pages open (without). Loop thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fresh_repaint.hpp"
#include "object_signals.hpp"
#include "webshell/app.hpp"
#include "webshell/committed_address.hpp"
#include "webshell/reload_backoff.hpp"
#include "webshell/view_documents.hpp"

namespace webshell {
namespace gtk {

class ShellApp;

class WindowState {
 public:
  WindowState(ShellApp& owner, std::string window_label);
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;
  // Ends a drag in progress, drops a reload still waiting and disconnects
  // every handler the state connected, so none of them runs once it has
  // gone.
  ~WindowState();

  ShellApp* app;
  const std::string label;  // empty for windows a page opened
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool resizable = true;
  bool always_on_top = false;
  // The size last asked for, in logical pixels: the window may not have
  // taken it yet when it is made fixed.
  int width = 0, height = 0;
  // Where the window was when it was hidden: showing it puts it back there.
  std::optional<GdkPoint> hidden_at;
  // The place a page asked for last, until the next size change; with
  // place_after_resize, the window goes there again once that size has
  // been taken, since a window manager may shift a move asked at the old
  // size to keep the window on screen.
  std::optional<GdkPoint> asked_place;
  bool place_after_resize = false;
  bool devtools_open = false;
  std::function<void(const WindowEvent&)> handler;
  // A transparent window whose view composites without GL.
  std::unique_ptr<FreshRepaint> fresh_repaint;

  // What loads again when the web process ends under the page, and when:
  // the address last committed, or the first address.
  std::string first_address;
  bool reload_first_address = false;
  CommittedAddress address;
  ReloadBackoff backoff;

  // A page out of reach (WindowOptions::load_again_when_unreachable).
  struct Unreachable {
    bool load_again = false;
    std::string page;  // shown meanwhile; empty: the window hides
    ReloadBackoff backoff;
    bool failed = false;               // the load under way failed
    bool own_page_next = false;        // the next load is |page|, in the failed one's place
    bool own_page = false;             // the load under way is |page|
    bool hidden = false;               // hidden until the page has loaded
    std::string uri;                   // the address out of reach
    std::chrono::milliseconds wait{};  // before it loads again
  } unreachable;

  // The view's documents: which one may act, and (by the address of its
  // record) the key of what each holds: listeners, resources. A document
  // kept in the back/forward cache keeps them for when it comes back.
  ViewDocuments documents;
  using Document = ViewDocuments::Document;

  // The page's calls run in the order they came. While the bytes of one
  // are read (off the loop), the calls after it wait here. The queue
  // outlives the state for a read still under way, which then finds
  // |state| null.
  struct CallQueue {
    WindowState* state = nullptr;
    bool reading = false;
    std::deque<WebKitUserMessage*> waiting;  // owned
  };
  std::shared_ptr<CallQueue> calls;

  // Handlers of the window's and the web view's signals, called with this
  // state; valid once window (view) is set.
  void connect_window(const char* signal, GCallback callback);
  void connect_view(const char* signal, GCallback callback);

  // Tells the program's handler, which may not throw through GTK.
  void deliver(WindowEventKind kind) noexcept;

  // Moves the window with the pointer while its first button stays down;
  // nothing to do when the press is already over.
  Result<void> start_drag();
  // Tells the window manager the one size of a window the user may not
  // resize, or lets it resize again.
  void apply_size_hints();

  // Loads the page again after |wait|; a reload already waiting is
  // replaced.
  void reload_after(std::chrono::milliseconds wait);
  // Loads |uri|, which could not be reached, again after |wait|, in place
  // of a reload already waiting; retry_now() loads it at once.
  void retry_after(std::chrono::milliseconds wait, const std::string& uri);
  void retry_now();
  // Loads |uri| again: in place when the history entry shown is it, else
  // as a new load.
  void load_again(const std::string& uri);

 private:
  // The shell follows the pointer itself under a pointer grab rather than
  // asking the window manager, which refuses a move that starts after the
  // page has already seen the press and some motion.
  struct Drag {
    int offset_x = 0, offset_y = 0;
    gulong motion = 0, release = 0;
  };
  static gboolean on_drag_motion(GtkWidget*, GdkEventMotion* event, WindowState* state) noexcept;
  static gboolean on_drag_release(GtkWidget*, GdkEventButton* event, WindowState* state) noexcept;
  void end_drag();

  static gboolean on_reload_due(WindowState* state) noexcept;

  std::optional<Drag> drag_;
  guint reload_source_ = 0;
  std::string retry_uri_;  // what the waiting reload loads, when set
  std::optional<ObjectSignals> window_signals_, view_signals_;
};

}  // namespace gtk
}  // namespace webshell

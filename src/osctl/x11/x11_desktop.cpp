#include "osctl/x11/x11_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "osctl/commands.hpp"
#include "osctl/text.hpp"

namespace osctl {
namespace {

enum AtomIndex : std::size_t {
  kClientListStacking,
  kActiveWindow,
  kCurrentDesktop,
  kWorkArea,
  kWmPid,
  kWmName,
  kUtf8String,
  kCompoundText,
  kWmState,
  kNetWmState,
  kStateHidden,
  kStateSkipTaskbar,
  kStateMaximizedVert,
  kStateMaximizedHorz,
  kWindowType,
  kTypeNormal,
  kTypeDialog,
  kFrameExtents,
  kMoveResizeWindow,
  kAtomCount
};

constexpr std::array<const char*, kAtomCount> kAtomNames = {
    "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW",
    "_NET_CURRENT_DESKTOP",      "_NET_WORKAREA",
    "_NET_WM_PID",               "_NET_WM_NAME",
    "UTF8_STRING",               "COMPOUND_TEXT",
    "WM_STATE",                  "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",      "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_WINDOW_TYPE",       "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_FRAME_EXTENTS",
    "_NET_MOVERESIZE_WINDOW"};

// EWMH source indication of a pager: window managers carry such requests out
// as the user's own, where an application's may be refused as focus stealing.
constexpr long kSourcePager = 2;
constexpr long kIconicState = 3;  // ICCCM WM_STATE
constexpr long kStateRemove = 0;  // _NET_WM_STATE action
constexpr auto kRestoreWait = std::chrono::milliseconds(500);
constexpr auto kRestoreSettle = std::chrono::milliseconds(50);

// Collects the X errors of our own connection while it is alive. Xlib's
// handler is process-wide and its default one exits, so every call on our
// display runs inside a trap; errors of other connections (GDK's) go on to
// the handler that was there before.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    assert(current_ == nullptr && "traps do not nest");
    current_ = this;
    previous_ = XSetErrorHandler(&ErrorTrap::on_error);
  }
  ~ErrorTrap() {
    XSetErrorHandler(previous_);
    current_ = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool failed() const { return failed_; }

  // "<request>: <X's text> (<code>)" for the first error caught.
  std::string text() const {
    std::array<char, 256> request{};
    std::array<char, 256> message{};
    const std::string number = std::to_string(error_.request_code);
    XGetErrorDatabaseText(display_, "XRequest", number.c_str(), number.c_str(),
                          request.data(), static_cast<int>(request.size()));
    XGetErrorText(display_, error_.error_code, message.data(),
                  static_cast<int>(message.size()));
    return std::string(request.data()) + ": " + message.data() + " (" +
           std::to_string(error_.error_code) + ")";
  }

 private:
  static int on_error(Display* display, XErrorEvent* event) {
    ErrorTrap* trap = current_;
    if (trap == nullptr || display != trap->display_) {
      return trap && trap->previous_ ? trap->previous_(display, event) : 0;
    }
    if (!trap->failed_) {
      trap->failed_ = true;
      trap->error_ = *event;
    }
    return 0;
  }

  static inline ErrorTrap* current_ = nullptr;
  Display* display_;
  XErrorHandler previous_ = nullptr;
  bool failed_ = false;
  XErrorEvent error_{};
};

std::string missing_hint(const char* hint) {
  return std::string("X_GetProperty: ") + hint + " not set (0)";
}

struct Property {
  Atom type = 0;  // None when the property is not set
  int format = 0;
  std::vector<unsigned char> bytes;  // format 8
  std::vector<long> longs;           // format 32 (Xlib hands out longs)
};

}  // namespace

struct X11Desktop::Connection {
  Display* display = nullptr;
  Window root = 0;
  std::array<Atom, kAtomCount> atoms{};

  Atom atom(AtomIndex i) const { return atoms[i]; }

  // Reads a property; false on an X error (left in the trap).
  bool read(ErrorTrap& trap, Window window, Atom property, Property& out) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(
        display, window, property, 0, 1L << 24, False, AnyPropertyType, &type,
        &format, &count, &after, &data);
    if (status != Success || trap.failed()) {
      if (data) XFree(data);
      return false;
    }
    out.type = type;
    out.format = format;
    if (data && format == 8) {
      out.bytes.assign(data, data + count);
    } else if (data && format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      out.longs.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return true;
  }

  std::vector<long> longs(ErrorTrap& trap, Window window, AtomIndex property) const {
    Property p;
    if (!read(trap, window, atom(property), p)) return {};
    return p.longs;
  }

  bool has_state(const std::vector<long>& states, AtomIndex state) const {
    return std::find(states.begin(), states.end(),
                     static_cast<long>(atom(state))) != states.end();
  }

  bool is_iconic(ErrorTrap& trap, Window window) const {
    const std::vector<long> wm_state = longs(trap, window, kWmState);
    if (!wm_state.empty() && wm_state[0] == kIconicState) return true;
    return has_state(longs(trap, window, kNetWmState), kStateHidden);
  }

  // The managed windows from the top of the stack down. False when the hint
  // cannot be read: the trap tells an X error from a missing hint.
  bool stacking(ErrorTrap& trap, std::vector<WindowId>& out) const {
    Property p;
    if (!read(trap, root, atom(kClientListStacking), p)) return false;
    if (p.type == None) return false;
    // The hint lists bottom to top.
    out.assign(p.longs.rbegin(), p.longs.rend());
    return true;
  }

  void send_to_root(Window window, Atom message, const std::array<long, 5>& data) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) {
      event.xclient.data.l[i] = data[i];
    }
    XSendEvent(display, root, False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }

  void activate(Window window) const {
    send_to_root(window, atom(kActiveWindow), {kSourcePager, CurrentTime, 0, 0, 0});
  }
};

X11Desktop::X11Desktop(const char* display_name) {
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) return;
  connection_ = std::make_unique<Connection>();
  connection_->display = display;
  connection_->root = XDefaultRootWindow(display);
  std::array<char*, kAtomCount> names{};
  for (std::size_t i = 0; i < kAtomCount; ++i) {
    names[i] = const_cast<char*>(kAtomNames[i]);
  }
  XInternAtoms(display, names.data(), static_cast<int>(kAtomCount), False,
               connection_->atoms.data());
}

X11Desktop::~X11Desktop() {
  if (connection_) XCloseDisplay(connection_->display);
}

webshell::Result<void> X11Desktop::for_each_window(
    const std::function<void(WindowId)>& visit) {
  if (!connection_) return webshell::make_error("XOpenDisplay: cannot open display (0)");
  std::vector<WindowId> windows;
  {
    ErrorTrap trap(connection_->display);
    if (!connection_->stacking(trap, windows)) {
      return webshell::make_error(trap.failed()
                                      ? trap.text()
                                      : missing_hint("_NET_CLIENT_LIST_STACKING"));
    }
  }
  for (const WindowId w : windows) visit(w);
  return {};
}

WindowId X11Desktop::top_window() {
  if (!connection_) return kNoWindow;
  ErrorTrap trap(connection_->display);
  std::vector<WindowId> windows;
  if (!connection_->stacking(trap, windows) || windows.empty()) return kNoWindow;
  return windows.front();
}

WindowId X11Desktop::window_below(WindowId window) {
  if (!connection_) return kNoWindow;
  ErrorTrap trap(connection_->display);
  std::vector<WindowId> windows;
  if (!connection_->stacking(trap, windows)) return kNoWindow;
  const auto it = std::find(windows.begin(), windows.end(), window);
  if (it == windows.end() || it + 1 == windows.end()) return kNoWindow;
  return *(it + 1);
}

WindowId X11Desktop::foreground_window() {
  if (!connection_) return kNoWindow;
  ErrorTrap trap(connection_->display);
  const std::vector<long> active =
      connection_->longs(trap, connection_->root, kActiveWindow);
  if (active.empty()) return kNoWindow;
  return static_cast<unsigned long>(active[0]);
}

bool X11Desktop::is_visible(WindowId window) {
  if (!connection_) return false;
  ErrorTrap trap(connection_->display);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(connection_->display, window, &attributes) ||
      trap.failed()) {
    return false;
  }
  // A minimised window is unmapped by most window managers but is still
  // shown by its application, as on Windows.
  return attributes.map_state != IsUnmapped || connection_->is_iconic(trap, window);
}

bool X11Desktop::is_tool_window(WindowId window) {
  if (!connection_) return false;
  ErrorTrap trap(connection_->display);
  const std::vector<long> types = connection_->longs(trap, window, kWindowType);
  if (!types.empty() &&
      types[0] != static_cast<long>(connection_->atom(kTypeNormal)) &&
      types[0] != static_cast<long>(connection_->atom(kTypeDialog))) {
    return true;
  }
  return connection_->has_state(connection_->longs(trap, window, kNetWmState),
                                kStateSkipTaskbar);
}

std::string X11Desktop::title(WindowId window) {
  if (!connection_) return {};
  ErrorTrap trap(connection_->display);
  Property p;
  if (!connection_->read(trap, window, connection_->atom(kWmName), p)) return {};
  if (p.type == connection_->atom(kUtf8String) && p.format == 8) {
    return sanitize_utf8({reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size()});
  }
  p = Property{};
  if (!connection_->read(trap, window, XA_WM_NAME, p) || p.format != 8) return {};
  const std::string_view raw(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
  if (p.type == XA_STRING) return latin1_to_utf8(raw);
  if (p.type == connection_->atom(kUtf8String)) return sanitize_utf8(raw);
  if (p.type != connection_->atom(kCompoundText)) return {};
  XTextProperty text{};
  text.value = p.bytes.data();
  text.encoding = p.type;
  text.format = 8;
  text.nitems = p.bytes.size();
  char** list = nullptr;
  int count = 0;
  std::string out;
  if (Xutf8TextPropertyToTextList(connection_->display, &text, &list, &count) >= 0 &&
      list != nullptr) {
    for (int i = 0; i < count; ++i) out += list[i];
    XFreeStringList(list);
  }
  return sanitize_utf8(out);
}

std::string X11Desktop::executable_path(WindowId window) {
  if (!connection_) return {};
  std::vector<long> pid;
  {
    ErrorTrap trap(connection_->display);
    pid = connection_->longs(trap, window, kWmPid);
  }
  if (pid.empty() || pid[0] <= 0) return {};
  const std::string link = "/proc/" + std::to_string(pid[0]) + "/exe";
  std::array<char, 4096> path{};
  const ssize_t n = readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  return sanitize_utf8({path.data(), static_cast<std::size_t>(n)});
}

bool X11Desktop::is_minimized(WindowId window) {
  if (!connection_) return false;
  ErrorTrap trap(connection_->display);
  return connection_->is_iconic(trap, window);
}

bool X11Desktop::is_maximized(WindowId window) {
  if (!connection_) return false;
  ErrorTrap trap(connection_->display);
  // As IsZoomed: a minimised window is not maximised (until restored).
  if (connection_->is_iconic(trap, window)) return false;
  const std::vector<long> states = connection_->longs(trap, window, kNetWmState);
  return connection_->has_state(states, kStateMaximizedVert) ||
         connection_->has_state(states, kStateMaximizedHorz);
}

void X11Desktop::restore(WindowId window) {
  if (!connection_) return;
  Connection& c = *connection_;
  ErrorTrap trap(c.display);
  // Event masks are per connection: this changes nothing for the window's
  // own client.
  XSelectInput(c.display, window, PropertyChangeMask);
  const bool iconic = c.is_iconic(trap, window);
  if (iconic) {
    // Only the window manager may clear _NET_WM_STATE_HIDDEN; activation
    // de-iconifies and keeps a maximised window maximised, as SW_RESTORE.
    c.activate(window);
  } else {
    c.send_to_root(window, c.atom(kNetWmState),
                   {kStateRemove, static_cast<long>(c.atom(kStateMaximizedVert)),
                    static_cast<long>(c.atom(kStateMaximizedHorz)), kSourcePager, 0});
  }
  XFlush(c.display);
  // SW_RESTORE is done when it returns, and placing right after depends on
  // it: a maximised frame has other extents. The window manager acts in its
  // own time, and changes the state before the frame: wait for the state to
  // change, then until the window has been quiet for a moment.
  const auto restored = [&] {
    if (trap.failed()) return true;  // gone
    if (iconic) return !c.is_iconic(trap, window);
    const std::vector<long> states = c.longs(trap, window, kNetWmState);
    return !c.has_state(states, kStateMaximizedVert) &&
           !c.has_state(states, kStateMaximizedHorz);
  };
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kRestoreWait;
  bool done = restored();
  auto quiet_until = Clock::now() + kRestoreSettle;
  for (;;) {
    const auto now = Clock::now();
    const auto until = done ? std::min(quiet_until, deadline) : deadline;
    if (now >= until) break;
    if (XPending(c.display) == 0) {
      pollfd fd{ConnectionNumber(c.display), POLLIN, 0};
      poll(&fd, 1,
           static_cast<int>(
               std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1);
    }
    bool changed = false;
    while (XPending(c.display) > 0) {
      XEvent event;
      XNextEvent(c.display, &event);
      changed |= event.type == PropertyNotify;
    }
    if (changed) {
      done = done || restored();
      quiet_until = Clock::now() + kRestoreSettle;
    }
  }
  XSelectInput(c.display, window, NoEventMask);
  XSync(c.display, False);
}

void X11Desktop::bring_to_front(WindowId window) {
  if (!connection_) return;
  ErrorTrap trap(connection_->display);
  connection_->activate(window);
  XSync(connection_->display, False);
}

webshell::Result<Rect> X11Desktop::work_area() {
  if (!connection_) return webshell::make_error("XOpenDisplay: cannot open display (0)");
  ErrorTrap trap(connection_->display);
  const std::vector<long> desktop =
      connection_->longs(trap, connection_->root, kCurrentDesktop);
  Property p;
  if (!connection_->read(trap, connection_->root, connection_->atom(kWorkArea), p)) {
    return webshell::make_error(trap.text());
  }
  // One x, y, width, height per virtual desktop.
  const std::size_t index =
      desktop.empty() || desktop[0] < 0 ? 0 : static_cast<std::size_t>(desktop[0]);
  if (p.longs.size() < 4 * index + 4) {
    return webshell::make_error(missing_hint("_NET_WORKAREA"));
  }
  const auto cardinal = [&](std::size_t i) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p.longs[4 * index + i]));
  };
  const std::int32_t x = cardinal(0), y = cardinal(1);
  return Rect{x, y, static_cast<std::int32_t>(static_cast<std::int64_t>(x) + cardinal(2)),
              static_cast<std::int32_t>(static_cast<std::int64_t>(y) + cardinal(3))};
}

webshell::Result<void> X11Desktop::move_resize(WindowId window,
                                               const Placement& placement) {
  if (!connection_) return webshell::make_error("XOpenDisplay: cannot open display (0)");
  ErrorTrap trap(connection_->display);
  // Reading the frame also finds a window that has gone away.
  Property frame;
  if (!connection_->read(trap, window, connection_->atom(kFrameExtents), frame)) {
    return webshell::make_error(trap.text());
  }
  long left = 0, right = 0, top = 0, bottom = 0;
  if (frame.longs.size() >= 4) {
    left = frame.longs[0];
    right = frame.longs[1];
    top = frame.longs[2];
    bottom = frame.longs[3];
  }
  // The placement is the outer frame; X sizes the client inside it. With
  // NorthWest gravity, x and y are the frame's top-left corner.
  constexpr long kNorthWest = 1;
  constexpr long kXYWidthHeight = 0xF << 8;
  const long width = std::max(1L, long{placement.width} - left - right);
  const long height = std::max(1L, long{placement.height} - top - bottom);
  connection_->send_to_root(
      window, connection_->atom(kMoveResizeWindow),
      {kNorthWest | kXYWidthHeight | (kSourcePager << 12), placement.x, placement.y,
       width, height});
  XSync(connection_->display, False);
  if (trap.failed()) return webshell::make_error(trap.text());
  return {};
}

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<X11Desktop>(); }

}  // namespace osctl

#include "osctl/x11/x11_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "osctl/commands.hpp"
#include "osctl/text.hpp"

namespace osctl {
namespace {

enum AtomIndex : std::size_t {
  kActiveWindow,
  kUtf8String,
  kCompoundText,
  kWmState,
  kNetWmState,
  kStateHidden,
  kStateSkipTaskbar,
  kStateMaximizedVert,
  kStateMaximizedHorz,
  kTypeNormal,
  kTypeDialog,
  kMoveResizeWindow,
  kAtomCount
};

constexpr std::array<const char*, kAtomCount> kAtomNames = {"_NET_ACTIVE_WINDOW",
                                                            "UTF8_STRING",
                                                            "COMPOUND_TEXT",
                                                            "WM_STATE",
                                                            "_NET_WM_STATE",
                                                            "_NET_WM_STATE_HIDDEN",
                                                            "_NET_WM_STATE_SKIP_TASKBAR",
                                                            "_NET_WM_STATE_MAXIMIZED_VERT",
                                                            "_NET_WM_STATE_MAXIMIZED_HORZ",
                                                            "_NET_WM_WINDOW_TYPE_NORMAL",
                                                            "_NET_WM_WINDOW_TYPE_DIALOG",
                                                            "_NET_MOVERESIZE_WINDOW"};

// EWMH source indication of a pager: window managers carry such requests out
// as the user's own, where an application's may be refused as focus stealing.
constexpr long kSourcePager = 2;
constexpr long kNormalState = 1;  // ICCCM WM_STATE
constexpr long kIconicState = 3;
constexpr long kStateRemove = 0;  // _NET_WM_STATE action
constexpr auto kRestoreWait = std::chrono::milliseconds(500);
constexpr auto kRestoreSettle = std::chrono::milliseconds(50);

// "<request>: <X's text> (<code>)", in Xlib's words.
std::string x_error_text(Display* display, int request_code, int error_code) {
  std::array<char, 256> request{};
  std::array<char, 256> message{};
  const std::string number = std::to_string(request_code);
  XGetErrorDatabaseText(display, "XRequest", number.c_str(), number.c_str(), request.data(),
                        static_cast<int>(request.size()));
  XGetErrorText(display, error_code, message.data(), static_cast<int>(message.size()));
  return std::string(request.data()) + ": " + message.data() + " (" + std::to_string(error_code) +
         ")";
}

// Collects the X errors of our own Xlib connection while it is alive. Xlib's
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

  // The first error caught.
  std::string text() const {
    return x_error_text(display_, error_.request_code, error_.error_code);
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

// Owners for what XCB hands out: replies and errors are malloc'ed, the
// helper libraries' reply structs are freed with their wipe functions.
struct Free {
  void operator()(void* p) const { std::free(p); }
};

// The error out-parameter of XCB's reply calls; frees what it was given.
class XcbError {
 public:
  XcbError() = default;
  ~XcbError() { std::free(error_); }
  XcbError(const XcbError&) = delete;
  XcbError& operator=(const XcbError&) = delete;

  // For the next reply call; forgets the error of the one before.
  xcb_generic_error_t** out() {
    std::free(error_);
    error_ = nullptr;
    return &error_;
  }
  explicit operator bool() const { return error_ != nullptr; }
  const xcb_generic_error_t& operator*() const { return *error_; }

 private:
  xcb_generic_error_t* error_ = nullptr;
};

template <class Reply, void (*Wipe)(Reply*)>
struct Wiped {
  Reply value{};
  bool ok = false;  // value was filled in and owns its reply
  Wiped() = default;
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() {
    if (ok) Wipe(&value);
  }
};
using WindowList = Wiped<xcb_ewmh_get_windows_reply_t, xcb_ewmh_get_windows_reply_wipe>;
using AtomList = Wiped<xcb_ewmh_get_atoms_reply_t, xcb_ewmh_get_atoms_reply_wipe>;
using WorkAreas = Wiped<xcb_ewmh_get_workarea_reply_t, xcb_ewmh_get_workarea_reply_wipe>;
using TextProperty =
    Wiped<xcb_icccm_get_text_property_reply_t, xcb_icccm_get_text_property_reply_wipe>;

// What the rules ask of one window, read in one go.
struct WindowFacts {
  bool exists = false;  // the window was there to be read
  bool mapped = false;
  long wm_state = -1;              // ICCCM WM_STATE, -1 when not set
  std::vector<xcb_atom_t> states;  // _NET_WM_STATE
  std::vector<xcb_atom_t> types;   // _NET_WM_WINDOW_TYPE
  std::string title;
  std::uint32_t pid = 0;  // 0 when not set
};

// The requests for one window, sent before any reply is waited for. The
// attributes and WM_NAME are asked for only where these cannot decide.
struct WindowCookies {
  xcb_get_property_cookie_t wm_state, states, types, net_name, pid;
};
struct FollowUpCookies {
  std::optional<xcb_get_window_attributes_cookie_t> attributes;
  std::optional<xcb_get_property_cookie_t> name;
};

}  // namespace

struct X11Desktop::Connection {
  // Xlib for what XCB has no help for (compound text, error texts) and for
  // the requests that act; XCB for the reads, which go out in batches.
  Display* display = nullptr;
  Window root = 0;
  std::array<Atom, kAtomCount> atoms{};
  xcb_connection_t* xcb = nullptr;
  int screen = 0;
  xcb_ewmh_connection_t ewmh{};
  bool monitors = false;  // RandR 1.5: the server knows the monitors

  // One walk's reads: from the top_window, foreground_window or
  // for_each_window that began it until the next of these or an action.
  struct Batch {
    std::optional<std::vector<WindowId>> stacking;  // top first
    std::unordered_map<WindowId, WindowFacts> windows;
    std::unordered_map<std::uint32_t, std::string> executables;  // by process id
  };
  std::optional<Batch> batch;
  WindowFacts loose;  // a window read outside a walk

  ~Connection() {
    if (xcb) {
      xcb_ewmh_connection_wipe(&ewmh);
      xcb_disconnect(xcb);
    }
    if (display) XCloseDisplay(display);
  }

  // Atoms are 29-bit values, whatever Xlib's type for them.
  xcb_atom_t atom(AtomIndex i) const { return static_cast<xcb_atom_t>(atoms[i]); }

  std::string error_text(const XcbError& error) const {
    return x_error_text(display, (*error).major_code, (*error).error_code);
  }

  bool has(const std::vector<xcb_atom_t>& list, AtomIndex a) const {
    return std::find(list.begin(), list.end(), atom(a)) != list.end();
  }

  bool is_iconic(const WindowFacts& f) const {
    return f.wm_state == kIconicState || has(f.states, kStateHidden);
  }

  xcb_get_property_cookie_t stacking_request() {
    return xcb_ewmh_get_client_list_stacking(&ewmh, screen);
  }

  // The managed windows from the top of the stack down, or the error text.
  webshell::Result<std::vector<WindowId>> stacking_reply(xcb_get_property_cookie_t cookie) {
    WindowList list;
    XcbError error;
    list.ok = xcb_ewmh_get_windows_reply(&ewmh, cookie, &list.value, error.out()) != 0;
    if (error) return webshell::make_error(error_text(error));
    if (!list.ok) return webshell::make_error(missing_hint("_NET_CLIENT_LIST_STACKING"));
    // The hint lists bottom to top.
    std::vector<WindowId> top_first(list.value.windows,
                                    list.value.windows + list.value.windows_len);
    std::reverse(top_first.begin(), top_first.end());
    return top_first;
  }

  WindowCookies request(xcb_window_t w) {
    return WindowCookies{
        xcb_get_property(xcb, 0, w, atom(kWmState), XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
        xcb_ewmh_get_wm_state(&ewmh, w), xcb_ewmh_get_wm_window_type(&ewmh, w),
        xcb_icccm_get_text_property(xcb, w, ewmh._NET_WM_NAME), xcb_ewmh_get_wm_pid(&ewmh, w)};
  }

  // Replies that fail (the window has gone, the property is not set) leave
  // their part of the facts empty. Says what is left to ask.
  FollowUpCookies collect(xcb_window_t w, const WindowCookies& c, WindowFacts& f) {
    FollowUpCookies next;
    XcbError error;
    if (const std::unique_ptr<xcb_get_property_reply_t, Free> state{
            xcb_get_property_reply(xcb, c.wm_state, error.out())}) {
      f.exists = true;
      if (state->format == 32 && xcb_get_property_value_length(state.get()) >= 4) {
        f.wm_state = *static_cast<const std::uint32_t*>(xcb_get_property_value(state.get()));
      }
    }
    // A window its manager has (Normal, Iconic) is shown whatever its map
    // state; only the others need it.
    if (f.exists && f.wm_state != kNormalState && f.wm_state != kIconicState) {
      next.attributes = xcb_get_window_attributes(xcb, w);
    }
    f.states = atoms_reply(c.states);
    f.types = atoms_reply(c.types);
    TextProperty net;
    net.ok = xcb_icccm_get_text_property_reply(xcb, c.net_name, &net.value, error.out()) != 0;
    // An X error on _NET_WM_NAME gives no title; WM_NAME only when it is
    // not set as UTF-8.
    if (!error) {
      if (net.ok && net.value.encoding == atom(kUtf8String) && net.value.format == 8) {
        f.title = sanitize_utf8({net.value.name, net.value.name_len});
      } else {
        next.name = xcb_icccm_get_wm_name(xcb, w);
      }
    }
    if (!xcb_ewmh_get_wm_pid_reply(&ewmh, c.pid, &f.pid, error.out())) f.pid = 0;
    return next;
  }

  void collect(const FollowUpCookies& c, WindowFacts& f) {
    XcbError error;
    if (c.attributes) {
      const std::unique_ptr<xcb_get_window_attributes_reply_t, Free> attributes{
          xcb_get_window_attributes_reply(xcb, *c.attributes, error.out())};
      f.exists = attributes != nullptr;
      f.mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    }
    if (c.name) {
      TextProperty plain;
      plain.ok = xcb_icccm_get_text_property_reply(xcb, *c.name, &plain.value, error.out()) != 0;
      if (plain.ok && plain.value.format == 8) {
        f.title = decode_wm_name(plain.value.encoding, {plain.value.name, plain.value.name_len});
      }
    }
  }

  std::vector<xcb_atom_t> atoms_reply(xcb_get_property_cookie_t cookie) {
    AtomList list;
    XcbError error;
    list.ok = xcb_ewmh_get_atoms_reply(&ewmh, cookie, &list.value, error.out()) != 0;
    if (!list.ok) return {};
    return {list.value.atoms, list.value.atoms + list.value.atoms_len};
  }

  // WM_NAME in the encodings ICCCM allows.
  std::string decode_wm_name(xcb_atom_t encoding, std::string_view raw) const {
    if (encoding == XA_STRING) return latin1_to_utf8(raw);
    if (encoding == atom(kUtf8String)) return sanitize_utf8(raw);
    if (encoding != atom(kCompoundText)) return {};
    std::string bytes(raw);
    XTextProperty text{};
    text.value = reinterpret_cast<unsigned char*>(bytes.data());
    text.encoding = encoding;
    text.format = 8;
    text.nitems = bytes.size();
    char** list = nullptr;
    int count = 0;
    std::string out;
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= 0 && list != nullptr) {
      for (int i = 0; i < count; ++i) out += list[i];
      XFreeStringList(list);
    }
    return sanitize_utf8(out);
  }

  // Every request first, then every reply, then the few follow-ups in the
  // same way: two round trips for any number of windows.
  void read_windows(const std::vector<WindowId>& windows,
                    std::unordered_map<WindowId, WindowFacts>& into) {
    std::vector<WindowCookies> cookies;
    cookies.reserve(windows.size());
    for (const WindowId w : windows) cookies.push_back(request(static_cast<xcb_window_t>(w)));
    std::vector<std::pair<WindowFacts*, FollowUpCookies>> follow_ups;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      WindowFacts& f = into[windows[i]] = WindowFacts{};
      FollowUpCookies next = collect(static_cast<xcb_window_t>(windows[i]), cookies[i], f);
      if (next.attributes || next.name) follow_ups.emplace_back(&f, next);
    }
    for (const auto& [f, next] : follow_ups) collect(next, *f);
  }

  // A fresh walk over the windows of the stack from `from` down (all of
  // them when kNoWindow).
  Batch& begin_walk(std::optional<std::vector<WindowId>> stacking, WindowId from) {
    batch.emplace();
    batch->stacking = std::move(stacking);
    std::vector<WindowId> windows;
    if (batch->stacking) {
      auto first = batch->stacking->begin();
      if (from != kNoWindow) {
        first = std::find(batch->stacking->begin(), batch->stacking->end(), from);
      }
      windows.assign(first, batch->stacking->end());
    }
    if (from != kNoWindow && windows.empty()) windows.push_back(from);
    read_windows(windows, batch->windows);
    return *batch;
  }

  const WindowFacts& facts(WindowId w) {
    if (batch) {
      const auto it = batch->windows.find(w);
      if (it != batch->windows.end()) return it->second;
      read_windows({w}, batch->windows);
      return batch->windows[w];
    }
    std::unordered_map<WindowId, WindowFacts> one;
    read_windows({w}, one);
    loose = std::move(one[w]);
    return loose;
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
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }

  // Window managers may refuse to activate a window of another virtual
  // desktop (openbox does); switching to its desktop first is what the
  // user would do.
  void activate(Window window) {
    const xcb_get_property_cookie_t own_cookie =
        xcb_ewmh_get_wm_desktop(&ewmh, static_cast<xcb_window_t>(window));
    const xcb_get_property_cookie_t current_cookie = xcb_ewmh_get_current_desktop(&ewmh, screen);
    std::uint32_t own = 0, current = 0;
    XcbError error;
    const bool has_own = xcb_ewmh_get_wm_desktop_reply(&ewmh, own_cookie, &own, error.out()) != 0;
    const bool has_current =
        xcb_ewmh_get_current_desktop_reply(&ewmh, current_cookie, &current, error.out()) != 0;
    constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
    if (has_own && has_current && own != current && own != kAllDesktops) {
      send_to_root(root, ewmh._NET_CURRENT_DESKTOP, {static_cast<long>(own), CurrentTime, 0, 0, 0});
    }
    send_to_root(window, atom(kActiveWindow), {kSourcePager, CurrentTime, 0, 0, 0});
  }

  // The primary monitor's rectangle (the first monitor's when none is
  // primary), or nothing when the server does not say.
  std::optional<Rect> primary_monitor(xcb_randr_get_monitors_cookie_t cookie) {
    XcbError error;
    const std::unique_ptr<xcb_randr_get_monitors_reply_t, Free> reply{
        xcb_randr_get_monitors_reply(xcb, cookie, error.out())};
    if (!reply) return std::nullopt;
    std::optional<Rect> chosen;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t& m = *it.data;
      const Rect r{m.x, m.y, m.x + m.width, m.y + m.height};
      if (m.primary) return r;
      if (!chosen) chosen = r;
    }
    return chosen;
  }
};

X11Desktop::X11Desktop(const char* display_name) {
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) return;
  auto c = std::make_unique<Connection>();
  c->display = display;
  c->root = XDefaultRootWindow(display);
  std::array<char*, kAtomCount> names{};
  for (std::size_t i = 0; i < kAtomCount; ++i) {
    names[i] = const_cast<char*>(kAtomNames[i]);
  }
  XInternAtoms(display, names.data(), static_cast<int>(kAtomCount), False, c->atoms.data());
  // Atoms are the server's: the values interned by Xlib serve XCB too.
  c->xcb = xcb_connect(display_name, &c->screen);
  if (xcb_connection_has_error(c->xcb) != 0) {
    xcb_disconnect(c->xcb);
    c->xcb = nullptr;
    return;  // c closes the display
  }
  xcb_intern_atom_cookie_t* ewmh_cookies = xcb_ewmh_init_atoms(c->xcb, &c->ewmh);
  const xcb_randr_query_version_cookie_t version = xcb_randr_query_version(c->xcb, 1, 5);
  // Takes and frees the cookies.
  XcbError error;
  if (!xcb_ewmh_init_atoms_replies(&c->ewmh, ewmh_cookies, error.out())) return;
  const std::unique_ptr<xcb_randr_query_version_reply_t, Free> randr{
      xcb_randr_query_version_reply(c->xcb, version, error.out())};
  c->monitors = randr && (randr->major_version > 1 ||
                          (randr->major_version == 1 && randr->minor_version >= 5));
  connection_ = std::move(c);
}

X11Desktop::~X11Desktop() = default;

webshell::Result<void> X11Desktop::for_each_window(const std::function<void(WindowId)>& visit) {
  if (!connection_) return webshell::make_error("XOpenDisplay: cannot open display (0)");
  Connection& c = *connection_;
  auto stacking = c.stacking_reply(c.stacking_request());
  if (!stacking) return stacking.error();
  const std::vector<WindowId> windows =
      c.begin_walk(std::move(*stacking), kNoWindow).stacking.value();
  struct EndWalk {
    Connection& c;
    ~EndWalk() { c.batch.reset(); }
  } end{c};
  for (const WindowId w : windows) visit(w);
  return {};
}

WindowId X11Desktop::top_window() {
  if (!connection_) return kNoWindow;
  Connection& c = *connection_;
  auto stacking = c.stacking_reply(c.stacking_request());
  if (!stacking) {
    c.batch.reset();
    return kNoWindow;
  }
  const Connection::Batch& batch = c.begin_walk(std::move(*stacking), kNoWindow);
  return batch.stacking->empty() ? kNoWindow : batch.stacking->front();
}

WindowId X11Desktop::window_below(WindowId window) {
  if (!connection_) return kNoWindow;
  Connection& c = *connection_;
  std::vector<WindowId> fresh;
  const std::vector<WindowId>* windows = nullptr;
  if (c.batch && c.batch->stacking) {
    windows = &*c.batch->stacking;
  } else {
    auto stacking = c.stacking_reply(c.stacking_request());
    if (!stacking) return kNoWindow;
    fresh = std::move(*stacking);
    windows = &fresh;
  }
  const auto it = std::find(windows->begin(), windows->end(), window);
  if (it == windows->end() || it + 1 == windows->end()) return kNoWindow;
  return *(it + 1);
}

WindowId X11Desktop::foreground_window() {
  if (!connection_) return kNoWindow;
  Connection& c = *connection_;
  const xcb_get_property_cookie_t active_cookie = xcb_ewmh_get_active_window(&c.ewmh, c.screen);
  const xcb_get_property_cookie_t stacking_cookie = c.stacking_request();
  xcb_window_t active = XCB_WINDOW_NONE;
  XcbError error;
  if (!xcb_ewmh_get_active_window_reply(&c.ewmh, active_cookie, &active, error.out())) {
    active = XCB_WINDOW_NONE;
  }
  auto stacking = c.stacking_reply(stacking_cookie);
  if (active == XCB_WINDOW_NONE) {
    c.batch.reset();
    return kNoWindow;
  }
  std::optional<std::vector<WindowId>> list;
  if (stacking) list = std::move(*stacking);
  // The walk goes down from the foreground window: read it and those below.
  c.begin_walk(std::move(list), active);
  return active;
}

bool X11Desktop::is_visible(WindowId window) {
  if (!connection_) return false;
  const WindowFacts& f = connection_->facts(window);
  // A window unmapped by its window manager (minimised, or on another
  // virtual desktop) is still shown by its application, as on Windows; one
  // its client has withdrawn is not.
  return f.exists && (f.mapped || f.wm_state == kNormalState || f.wm_state == kIconicState);
}

bool X11Desktop::is_tool_window(WindowId window) {
  if (!connection_) return false;
  const Connection& c = *connection_;
  const WindowFacts& f = connection_->facts(window);
  if (!f.types.empty() && f.types[0] != c.atom(kTypeNormal) && f.types[0] != c.atom(kTypeDialog)) {
    return true;
  }
  return c.has(f.states, kStateSkipTaskbar);
}

std::string X11Desktop::title(WindowId window) {
  if (!connection_) return {};
  return connection_->facts(window).title;
}

std::string X11Desktop::executable_path(WindowId window) {
  if (!connection_) return {};
  Connection& c = *connection_;
  const std::uint32_t pid = c.facts(window).pid;
  if (pid == 0) return {};
  const auto read = [pid] {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, 4096> path{};
    const ssize_t n = readlink(link.c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::string();
    return sanitize_utf8({path.data(), static_cast<std::size_t>(n)});
  };
  if (!c.batch) return read();
  // Applications often have many windows: one look per process and walk.
  const auto [it, added] = c.batch->executables.try_emplace(pid);
  if (added) it->second = read();
  return it->second;
}

bool X11Desktop::is_minimized(WindowId window) {
  if (!connection_) return false;
  return connection_->is_iconic(connection_->facts(window));
}

bool X11Desktop::is_maximized(WindowId window) {
  if (!connection_) return false;
  const Connection& c = *connection_;
  const WindowFacts& f = connection_->facts(window);
  // As IsZoomed: a minimised window is not maximised (until restored).
  if (c.is_iconic(f)) return false;
  return c.has(f.states, kStateMaximizedVert) || c.has(f.states, kStateMaximizedHorz);
}

void X11Desktop::restore(WindowId window) {
  if (!connection_) return;
  Connection& c = *connection_;
  c.batch.reset();
  ErrorTrap trap(c.display);
  // Event masks are per connection: this changes nothing for the window's
  // own client.
  XSelectInput(c.display, window, PropertyChangeMask);
  const bool iconic = c.is_iconic(c.facts(window));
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
    const WindowFacts& f = c.facts(window);
    if (!f.exists) return true;  // gone
    if (iconic) return !c.is_iconic(f);
    return !c.has(f.states, kStateMaximizedVert) && !c.has(f.states, kStateMaximizedHorz);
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
               std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) +
               1);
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
  connection_->batch.reset();
  ErrorTrap trap(connection_->display);
  connection_->activate(window);
  XSync(connection_->display, False);
}

webshell::Result<Rect> X11Desktop::work_area() {
  if (!connection_) return webshell::make_error("XOpenDisplay: cannot open display (0)");
  Connection& c = *connection_;
  const xcb_get_property_cookie_t desktop_cookie = xcb_ewmh_get_current_desktop(&c.ewmh, c.screen);
  const xcb_get_property_cookie_t area_cookie = xcb_ewmh_get_workarea(&c.ewmh, c.screen);
  std::optional<xcb_randr_get_monitors_cookie_t> monitors_cookie;
  if (c.monitors) {
    monitors_cookie = xcb_randr_get_monitors(c.xcb, static_cast<xcb_window_t>(c.root), 1);
  }
  std::uint32_t desktop = 0;
  XcbError error;
  if (!xcb_ewmh_get_current_desktop_reply(&c.ewmh, desktop_cookie, &desktop, error.out())) {
    desktop = 0;
  }
  WorkAreas areas;
  areas.ok = xcb_ewmh_get_workarea_reply(&c.ewmh, area_cookie, &areas.value, error.out()) != 0;
  const std::optional<Rect> monitor =
      monitors_cookie ? c.primary_monitor(*monitors_cookie) : std::nullopt;
  if (error) return webshell::make_error(c.error_text(error));
  // One x, y, width, height per virtual desktop.
  if (!areas.ok || desktop >= areas.value.workarea_len) {
    return webshell::make_error(missing_hint("_NET_WORKAREA"));
  }
  const xcb_ewmh_geometry_t& g = areas.value.workarea[desktop];
  const auto cardinal = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
  const std::int32_t x = cardinal(g.x), y = cardinal(g.y);
  Rect area{x, y, static_cast<std::int32_t>(static_cast<std::int64_t>(x) + cardinal(g.width)),
            static_cast<std::int32_t>(static_cast<std::int64_t>(y) + cardinal(g.height))};
  // The hint spans every monitor; the work area is the primary monitor's.
  if (monitor) {
    area.left = std::max(area.left, monitor->left);
    area.top = std::max(area.top, monitor->top);
    area.right = std::max(area.left, std::min(area.right, monitor->right));
    area.bottom = std::max(area.top, std::min(area.bottom, monitor->bottom));
  }
  return area;
}

webshell::Result<void> X11Desktop::move_resize(WindowId window, const Placement& placement) {
  if (!connection_) return webshell::make_error("XOpenDisplay: cannot open display (0)");
  Connection& c = *connection_;
  c.batch.reset();
  // Reading the frame also finds a window that has gone away.
  xcb_ewmh_get_extents_reply_t frame{};
  XcbError error;
  if (!xcb_ewmh_get_frame_extents_reply(
          &c.ewmh, xcb_ewmh_get_frame_extents(&c.ewmh, static_cast<xcb_window_t>(window)), &frame,
          error.out())) {
    frame = {};
  }
  if (error) return webshell::make_error(c.error_text(error));
  // The placement is the outer frame; X sizes the client inside it. With
  // NorthWest gravity, x and y are the frame's top-left corner.
  constexpr long kNorthWest = 1;
  constexpr long kXYWidthHeight = 0xF << 8;
  const long width = std::max(1L, long{placement.width} - frame.left - frame.right);
  const long height = std::max(1L, long{placement.height} - frame.top - frame.bottom);
  ErrorTrap trap(c.display);
  c.send_to_root(window, c.atom(kMoveResizeWindow),
                 {kNorthWest | kXYWidthHeight | (kSourcePager << 12), placement.x, placement.y,
                  width, height});
  XSync(c.display, False);
  if (trap.failed()) return webshell::make_error(trap.text());
  return {};
}

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<X11Desktop>(); }

}  // namespace osctl

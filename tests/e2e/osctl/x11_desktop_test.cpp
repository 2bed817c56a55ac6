// OS window control on a real X server with an EWMH window manager
// (Xvfb + openbox, see run-under-x.sh): windows of small X clients started
// by the tests under the file names the cases need, read and moved through
// the window-control commands, and checked from X.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "osctl/commands.hpp"
#include "osctl/x11/x11_desktop.hpp"

// Last: Xlib's macros (None, Bool, Status) clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// End-to-end tests that run the window-control commands against a live X server with an EWMH
// window manager. Applications copies the window helper binary once under each application name a
// case needs, so each helper process runs under that file name. X11DesktopTest keeps one helper
// process per name, asks it for windows by JSON spec and waits until the manager shows them in the
// asked state. The commands then run on the desktop from make_desktop, while XView reads and
// writes the manager's properties and sends pager-style requests. Each test starts and ends with
// an empty client list, so every helper must be gone before the teardown wait can pass.
extern char** environ;

namespace osctl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Only bounds a failure: generous, for a small and busy machine.
constexpr auto kDeadline = std::chrono::seconds(120);

// Polls done() until it holds or the deadline passes.
::testing::AssertionResult wait_until(const std::string& what, const std::function<bool()>& done,
                                      Clock::duration timeout = kDeadline) {
  // done() is checked before the clock, so a condition that already holds succeeds at once, even
  // with a zero timeout; the 10 ms sleep keeps the poll from spinning.
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    // A failing result carries `what` in its message, so a caller can stream it straight into
    // ASSERT_TRUE or EXPECT_TRUE.
    if (Clock::now() > deadline) {
      return ::testing::AssertionFailure() << "timed out waiting for " << what;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionSuccess();
}

// A child process with its standard input and output on pipes.
class Child {
 public:
  // Spawns argv[0] as given, without a PATH search, with stdin read from one pipe and stdout
  // written to another; stderr stays the test's.
  explicit Child(const std::vector<std::string>& argv) {
    int in[2], out[2];
    // On a pipe failure the object stays with pid -1 and both descriptors -1, so ask() fails on
    // its first write and the destructor does nothing.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipes are close-on-exec, so only the two ends duplicated here onto stdin and stdout
    // reach the child; the other pipe ends do not leak into it.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A failed spawn leaves pid_ at -1, so the destructor neither waits for nor kills anything.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so the child's exit gives end of file on from_child_.
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  ~Child() {
    // Closing stdin first lets the helper exit by itself before any kill is tried.
    if (to_child_ >= 0) close(to_child_);  // the window helper ends on end of input
    if (pid_ > 0) {
      const auto deadline = Clock::now() + std::chrono::seconds(2);
      // Reaps the child for up to 2 s, then kills it with SIGKILL and waits, so no zombie outlives
      // the test.
      while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (from_child_ >= 0) close(from_child_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Used for children, such as the GTK script, that do not stop when their input ends.
  void terminate() const {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

  // Sends one line and reads the one-line answer.
  std::optional<std::string> ask(const std::string& line) {
    // The protocol is one newline-ended line each way; a short write counts as failure.
    const std::string text = line + "\n";
    if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return std::nullopt;
    }
    std::string answer;
    const auto deadline = Clock::now() + kDeadline;
    // Reads one byte at a time so nothing after the newline is consumed; each poll waits at most
    // 100 ms, so the kDeadline check runs between waits.
    for (char c = 0; c != '\n';) {
      pollfd fd{from_child_, POLLIN, 0};
      if (Clock::now() > deadline || poll(&fd, 1, 100) < 0) return std::nullopt;
      // A poll timeout gives revents 0: poll again until the deadline.
      if (fd.revents == 0) continue;
      // End of file or a read error before the newline ends the answer as nullopt, dropping any
      // partial text.
      if (read(from_child_, &c, 1) != 1) return std::nullopt;
      if (c != '\n') answer.push_back(c);
    }
    return answer;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

// Installed for the whole run by Applications: returning 0 lets Xlib go on after an X error such
// as BadWindow, instead of its default handler ending the process, which matters when XView
// queries windows that are gone.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The test's own look at the X server, to check what the commands did.
class XView {
 public:
  // XOpenDisplay(nullptr) uses the DISPLAY environment variable; on failure display_ stays null
  // and ok() reports it.
  XView() : display_(XOpenDisplay(nullptr)) {
    if (display_) root_ = XDefaultRootWindow(display_);
  }
  ~XView() {
    if (display_) XCloseDisplay(display_);
  }
  XView(const XView&) = delete;
  XView& operator=(const XView&) = delete;

  bool ok() const { return display_ != nullptr; }

  // Reads up to 65536 32-bit items of any type; Xlib hands format-32 data back as an array of
  // long, one per item. A missing property or another format gives an empty vector.
  std::vector<long> cardinals(Window window, const char* property) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_, window, atom(property), 0, 1 << 16, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
  }

  std::vector<long> clients() const { return cardinals(root_, "_NET_CLIENT_LIST"); }
  // Managed means listed in the manager's _NET_CLIENT_LIST on the root.
  bool managed(Window w) const {
    const std::vector<long> list = clients();
    return std::find(list.begin(), list.end(), static_cast<long>(w)) != list.end();
  }
  Window active() const {
    const std::vector<long> a = cardinals(root_, "_NET_ACTIVE_WINDOW");
    return a.empty() ? 0 : static_cast<Window>(a[0]);
  }
  bool has_state(Window w, const char* state) const {
    const std::vector<long> states = cardinals(w, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), static_cast<long>(atom(state))) != states.end();
  }
  bool iconic(Window w) const { return has_state(w, "_NET_WM_STATE_HIDDEN"); }
  // Only the vertical flag is checked, which is enough for windows opened with the maximized
  // state.
  bool maximized(Window w) const { return has_state(w, "_NET_WM_STATE_MAXIMIZED_VERT"); }
  // Relies on ignore_x_error: for a destroyed id the call fails and returns 0 instead of ending
  // the process.
  bool exists(Window w) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, w, &attributes) != 0;
  }
  bool unmapped(Window w) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, w, &attributes) != 0 &&
           attributes.map_state == IsUnmapped;
  }
  bool viewable(Window w) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, w, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }
  std::vector<long> work_area() const { return cardinals(root_, "_NET_WORKAREA"); }
  // Bottom of the stack first, as the hint lists it.
  std::vector<long> stacking() const { return cardinals(root_, "_NET_CLIENT_LIST_STACKING"); }
  std::vector<long> wm_state(Window w) const { return cardinals(w, "WM_STATE"); }
  long current_desktop() const {
    const std::vector<long> d = cardinals(root_, "_NET_CURRENT_DESKTOP");
    // -1 stands for a root without _NET_CURRENT_DESKTOP.
    return d.empty() ? -1 : d[0];
  }

  // Writes the stacking hint as the window manager would; it keeps it until
  // the stack next changes.
  void set_stacking(const std::vector<long>& windows) const {
    // Replaces the whole hint; the manager writes it again on its next stack change, so a test
    // must read the commands' answer before anything restacks.
    XChangeProperty(display_, root_, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(windows.data()),
                    static_cast<int>(windows.size()));
    // XSync makes the change reach the server before the commands, on their own connection, read
    // the hint.
    XSync(display_, False);
  }
  void set_wm_state(Window w, long state) const {
    // WM_STATE holds two items, the state and an icon window; the icon is 0 here.
    const long value[2] = {state, 0};
    const Atom wm_state = atom("WM_STATE");
    XChangeProperty(display_, w, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 2);
    XSync(display_, False);
  }
  // Requests as a pager sends them (source indication 2).
  void activate(Window w) const { request(w, "_NET_ACTIVE_WINDOW", {2, CurrentTime}); }
  // EWMH data: the target desktop index, then source indication 2.
  void move_to_desktop(Window w, long desktop) const {
    request(w, "_NET_WM_DESKTOP", {desktop, 2});
  }
  void switch_desktop(long desktop) const {
    request(root_, "_NET_CURRENT_DESKTOP", {desktop, CurrentTime});
  }
  // The id of a window that existed and is gone.
  Window vanished_window() const {
    // Created and destroyed right away: the id is valid in form but names no window, the case the
    // listing and front-window rules must pass over.
    const Window w = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display_, w);
    XSync(display_, False);
    return w;
  }

  // The outer frame: the client's place on the root minus the decoration.
  std::optional<Placement> frame(Window w) const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, w, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // XTranslateCoordinates maps the client's origin to root coordinates, so reparenting into a
    // frame does not matter.
    XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child);
    std::vector<long> e = cardinals(w, "_NET_FRAME_EXTENTS");
    // Without extents the client's own rectangle is taken as the frame.
    if (e.size() < 4) e = {0, 0, 0, 0};
    return Placement{x - static_cast<int>(e[0]), y - static_cast<int>(e[2]),
                     attributes.width + static_cast<int>(e[0] + e[1]),
                     attributes.height + static_cast<int>(e[2] + e[3])};
  }

 private:
  // With only_if_exists False, each call creates the atom if the server lacks it, so a lookup
  // never yields None.
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
  void request(Window w, const char* message, const std::vector<long>& data) const {
    // Value-initialised, so data slots beyond the given values stay 0.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    // data.l holds five longs; every call here passes two.
    for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
    // Sent to the root with the substructure masks, the form EWMH asks for client messages to the
    // window manager.
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
  }
  Display* display_;
  Window root_ = 0;
};

// Used in failure messages to print a frame as "x,y wxh".
std::string describe(const std::optional<Placement>& p) {
  if (!p) return "no window";
  return std::to_string(p->x) + "," + std::to_string(p->y) + " " + std::to_string(p->width) + "x" +
         std::to_string(p->height);
}

// Copies of the window helper, one per application name, in one folder for
// the whole run.
class Applications : public ::testing::Environment {
 public:
  // Runs once before all tests: the folder name comes from the mkdtemp template.
  void SetUp() override {
    char pattern[] = "/tmp/osctl-e2e-XXXXXX";
    folder_ = mkdtemp(pattern);
    // Set here, before any XView exists, so every connection of the process, including the
    // commands' own, goes on after X errors.
    XSetErrorHandler(&ignore_x_error);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Copies the helper only on first use of a name; later calls reuse the same file. The returned
  // path is passed to posix_spawn as argv[0].
  static std::string path(const std::string& name) {
    const fs::path copy = fs::path(folder_) / name;
    if (!fs::exists(copy)) fs::copy_file(OSCTL_WINDOW_HELPER, copy);
    return copy;
  }

 private:
  static inline std::string folder_;
};

class X11DesktopTest : public ::testing::Test {
 protected:
  // A missing display fails the test here, before any helper is started.
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no X display: run under run-under-x.sh";
    // Static: the manager is probed once per process, not once per test.
    static bool window_manager_ready = false;
    if (!window_manager_ready) {
      ASSERT_TRUE(wait_for_window_manager());
      window_manager_ready = true;
    }
    // Waits for any windows of the previous test to leave the client list before this test starts.
    ASSERT_TRUE(wait_until("a clean desktop", [&] { return x_.clients().empty(); }));
  }

  // The window manager announces itself before it is done starting, and a
  // window mapped in between may be left alone: ready means it manages a
  // new window.
  ::testing::AssertionResult wait_for_window_manager() {
    // The probe helper runs under its own name; its Child closes its input when this function
    // returns, ending it.
    Child probe({Applications::path("probe")});
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
      const auto answer = probe.ask(json{{"title", "probe"}}.dump());
      // A helper that stops answering ends the loop with failure instead of waiting out the whole
      // deadline.
      if (!answer) break;
      const Window w = std::stoul(*answer);
      // A window the manager left alone stays so: try a new one after a while.
      const bool managed = wait_until(
          "", [&] { return x_.managed(w); }, std::chrono::seconds(10));
      // Each probe window is closed whether or not the manager took it, so no stray window
      // survives into the tests.
      probe.ask(json{{"close", w}}.dump());
      // Ready only once a window was managed and the client list is empty again, which is what
      // SetUp next waits for.
      if (managed) return wait_until("the probe gone", [&] { return x_.clients().empty(); });
    }
    return ::testing::AssertionFailure() << "the window manager manages no window";
  }
  void TearDown() override {
    // Destroying each Child closes its input and reaps it, so its windows go away; only then can
    // the client list empty.
    clients_.clear();
    others_.clear();
    // EXPECT, not ASSERT: a leftover window marks this test as failed, and the next test's SetUp
    // waits for a clean desktop again.
    EXPECT_TRUE(wait_until("every test window gone", [&] { return x_.clients().empty(); }));
  }

  // Opens a window of the application `app` and waits until the window
  // manager has it in the state asked for.
  Window open(const std::string& app, json spec) {
    // One helper per application name, started on first use, so several windows of one name share
    // one process.
    auto& client = clients_[app];
    if (!client)
      client = std::make_unique<Child>(std::vector<std::string>{Applications::path(app)});
    const auto answer = client->ask(spec.dump());
    EXPECT_TRUE(answer) << "the window helper " << app << " did not answer";
    // A helper that gives no answer yields window 0, and the wait below then times out with the
    // window's details.
    const Window w = answer ? std::stoul(*answer) : 0;
    const std::string state = spec.value("state", "normal");
    // An unmapped window is never managed, so there is nothing to wait for.
    if (state == "unmapped") return w;
    EXPECT_TRUE(wait_until(spec.dump() + " managed",
                           [&] {
                             // Frame extents are required as well, so frame() gives the real outer
                             // frame as soon as open() returns.
                             if (!x_.managed(w) || x_.cardinals(w, "_NET_FRAME_EXTENTS").empty())
                               return false;
                             if (state == "iconic") return x_.iconic(w);
                             if (state == "maximized") return x_.maximized(w) && x_.viewable(w);
                             return x_.viewable(w);
                           }))
        << "window " << w << ": managed " << x_.managed(w) << ", extents "
        << x_.cardinals(w, "_NET_FRAME_EXTENTS").size() << ", viewable " << x_.viewable(w);
    return w;
  }

  void close(const std::string& app, Window w) {
    // Needs a helper already opened for `app`: otherwise operator[] gives a null pointer. The wait
    // lasts until the id no longer exists on the server.
    clients_[app]->ask(json{{"close", w}}.dump());
    EXPECT_TRUE(wait_until("the window gone", [&] { return !x_.exists(w); }));
  }

  ::testing::AssertionResult wait_active(Window w) {
    return wait_until("window " + std::to_string(w) + " active", [&] { return x_.active() == w; });
  }

  ::testing::AssertionResult wait_frame(Window w, const Placement& expected) {
    // On timeout the message also gives the frame actually seen, or "no window".
    const auto result =
        wait_until("the frame at " + describe(expected), [&] { return x_.frame(w) == expected; });
    if (result) return result;
    return ::testing::AssertionFailure() << result.message() << ", is " << describe(x_.frame(w));
  }

  XView x_;
  // The desktop implementation under test; each test fixture gets a fresh one.
  std::unique_ptr<Desktop> desktop_ = make_desktop();
  std::map<std::string, std::unique_ptr<Child>> clients_;
  // Children started outside the window helper, such as the GTK script; TearDown reaps them too.
  std::vector<std::unique_ptr<Child>> others_;
};

using Rules = X11DesktopTest;
using Listing = X11DesktopTest;
using FrontWindowTest = X11DesktopTest;
using Focus = X11DesktopTest;
using Placing = X11DesktopTest;
using Desktops = X11DesktopTest;
using Monitors = X11DesktopTest;

// Keeps the order of the listing, so the result also shows relative stacking.
std::vector<std::string> titles_of(const Json& listing, const std::string& app) {
  std::vector<std::string> titles;
  for (const auto& entry : listing) {
    if (entry["app"] == app) titles.push_back(entry["title"]);
  }
  return titles;
}

// One set of windows through every rule of the listing and of the front
// window, compared with the answers as whole JSON texts. The stacking hint
// also names a window that is gone, which both pass over.
TEST_F(Rules, OneSetOfWindowsThroughEveryRule) {
  // label keys the window map; the same app name reuses one helper process.
  struct Row {
    const char* label;
    const char* app;
    json spec;
  };
  // Opened in this order: the window manager stacks each new one on top.
  const Row rows[] = {
      {"Draft", "gedit", {{"title", "Draft"}}},
      {"Hidden", "gedit", {{"title", "Hidden"}, {"state", "unmapped"}}},
      {"Palette", "gedit", {{"title", "Palette"}, {"type", "utility"}}},
      {"Off", "gedit", {{"title", "Off the taskbar"}, {"skipTaskbar", true}}},
      {"Untitled", "gedit", {{"title", ""}}},
      {"Blank", "gedit", {{"title", " \t\u3000"}}},
      {"Nameless", "gedit", {{"title", "Nameless"}, {"pid", false}}},
      {"Orrabot", "veltora", {{"title", "Orrabot"}}},
      {"Desk", "veltora.exe", {{"title", "Desk"}}},
      {"Package", " Borvak-App ", {{"title", "Package"}}},
      {"Ident", "net.veltoraco.desktop", {{"title", "Ident"}}},
      {"Twin", "veltora2", {{"title", "Twin"}}},
      {"Question", "notepad", {{"title", "Question"}, {"type", "dialog"}}},
      {"Minimised", "gedit", {{"title", "Minimised"}, {"state", "iconic"}}},
      {"Big", "gedit", {{"title", "Big"}, {"state", "maximized"}}},
      {"Latin1", "gedit", {{"wmNameHex", "636166e9"}}},  // "café", WM_NAME only
      {"Stray", "gedit", {{"titleHex", "426164ff21"}}},  // "Bad", a stray byte, "!"
      {"Spaced", "gedit", {{"title", "  Spaced  "}}},
      {"On top", "gedit", {{"title", "On top"}, {"above", true}}},
  };
  std::map<std::string, Window> window;
  // open() waits per window, so the manager sees them in row order and stacks them in that order.
  for (const Row& row : rows) window[row.label] = open(row.app, row.spec);

  // Puts the gone window right below `upper` in the stacking hint, once the
  // window manager has stacked `upper` right below "On top".
  const long gone = static_cast<long>(x_.vanished_window());
  // ASSERT inside the lambda returns only from the lambda; the caller goes on even after a
  // failure.
  const auto insert_gone_below = [&](Window upper) {
    ASSERT_TRUE(wait_until("the stack settled", [&] {
      const std::vector<long> stack = x_.stacking();
      // The hint lists the stack bottom first, so the top is back(), "On top", and `upper` must be
      // right under it.
      return stack.size() >= 2 && stack.back() == static_cast<long>(window["On top"]) &&
             stack[stack.size() - 2] == static_cast<long>(upper);
    }));
    std::vector<long> stack = x_.stacking();
    // Example: [..., Spaced, On top] becomes [..., gone, Spaced, On top], so the gone id sits
    // right under Spaced.
    stack.insert(stack.end() - 2, gone);  // bottom first: before is below
    x_.set_stacking(stack);
  };

  // Activating "Spaced" puts it right below "On top" before the gone id is inserted.
  x_.activate(window["Spaced"]);
  ASSERT_TRUE(wait_active(window["Spaced"]));
  insert_gone_below(window["Spaced"]);
  const auto listed = os_list_windows(*desktop_);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->dump(),
            R"([{"app":"gedit","title":"On top"},{"app":"gedit","title":"  Spaced  "},)"
            R"({"app":"gedit","title":"Bad�!"},{"app":"gedit","title":"café"},)"
            R"({"app":"gedit","title":"Big"},{"app":"gedit","title":"Minimised"},)"
            R"({"app":"notepad","title":"Question"},{"app":"veltora2","title":"Twin"},)"
            R"({"app":"gedit","title":"Draft"}])");
  // Reading changes nothing: the same again.
  const auto again = os_list_windows(*desktop_);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->dump(), listed->dump());

  // Cases run in order on the same windows: each activation changes the stack the next case starts
  // from.
  struct FrontCase {
    const char* name;
    std::vector<const char*> activate;  // in this order, the last in front
    const char* expected;
  } cases[] = {
      {"a window in front, untrimmed",
       {"Spaced"},
       R"({"app":"gedit","title":"  Spaced  ","url":"","restored":false})"},
      {"a dialog in front",
       {"Question"},
       R"({"app":"notepad","title":"Question","url":"","restored":false})"},
      {"no application name",
       {"Nameless"},
       R"({"app":"","title":"Nameless","url":"","restored":false})"},
      {"own window in front: the first window below that qualifies",
       {"Twin", "Off", "Palette", "Blank", "Untitled", "Ident", "Package", "Desk", "Orrabot"},
       R"({"app":"veltora2","title":"Twin","url":"","restored":true})"},
      {"an untitled window in front",
       {"Big", "Untitled"},
       R"({"app":"gedit","title":"Big","url":"","restored":true})"},
  };
  for (const FrontCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* label : c.activate) {
      x_.activate(window[label]);
      ASSERT_TRUE(wait_active(window[label])) << label;
    }
    // The hint is rewritten after each activation, since the manager replaced it when the stack
    // changed.
    insert_gone_below(window[c.activate.back()]);
    const auto front = os_front_window(*desktop_);
    ASSERT_TRUE(front) << front.error().message;
    EXPECT_EQ(front->dump(), c.expected);
  }
}

TEST_F(Listing, UserWindowsOfOtherApplicationsTopFirst) {
  // The same windows as the rules test; this one checks what is listed by sorted titles and a few
  // relative orders, not the whole text.
  open("gedit", {{"title", "Draft"}});
  open("gedit", {{"title", "Hidden"}, {"state", "unmapped"}});
  open("gedit", {{"title", "Palette"}, {"type", "utility"}});
  open("gedit", {{"title", "Off the taskbar"}, {"skipTaskbar", true}});
  open("gedit", {{"title", ""}});
  open("gedit", {{"title", " \t\u3000"}});
  open("gedit", {{"title", "Nameless"}, {"pid", false}});
  open("veltora", {{"title", "Orrabot"}});
  open("veltora.exe", {{"title", "Desk"}});
  open("gedit", {{"title", "Minimised"}, {"state", "iconic"}});
  open("gedit", {{"title", "Big"}, {"state", "maximized"}});
  open("gedit", {{"wmNameHex", "636166e9"}});   // "café" in Latin-1, WM_NAME only
  open("gedit", {{"titleHex", "426164ff21"}});  // "Bad", a stray byte, "!"
  open("gedit", {{"title", "  Spaced  "}});

  const auto listed = os_list_windows(*desktop_);
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<std::string> titles = titles_of(*listed, "gedit");
  // Sorted so the check does not depend on stacking; byte-wise order puts the leading blanks
  // first.
  std::sort(titles.begin(), titles.end());
  // The hex escapes are split from the following text only where a letter would extend them: '!'
  // and the string's end end an escape, so these need no split.
  EXPECT_EQ(titles, (std::vector<std::string>{"  Spaced  ", "Bad\xEF\xBF\xBD!", "Big", "Draft",
                                              "Minimised", "caf\xC3\xA9"}))
      << listed->dump();
  for (const auto& entry : *listed) {
    EXPECT_NE(entry["app"], "veltora") << listed->dump();
    EXPECT_NE(entry["title"], "Nameless") << listed->dump();
  }
  // The newest normal windows are on top.
  const std::vector<std::string> order = titles_of(*listed, "gedit");
  // A title not found gives order.size(), which would still compare.
  const auto at = [&](const std::string& t) {
    return std::find(order.begin(), order.end(), t) - order.begin();
  };
  EXPECT_LT(at("  Spaced  "), at("caf\xC3\xA9"));
  EXPECT_LT(at("caf\xC3\xA9"), at("Draft"));
}

TEST_F(Listing, GtkWindowIsListedUnderItsInterpreter) {
  // The window belongs to a python3 process, not to a copy of the window helper.
  others_.push_back(std::make_unique<Child>(std::vector<std::string>{
      "/usr/bin/python3", "-c",
      "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk\n"
      "w = Gtk.Window(title='Osctl GTK window'); w.connect('destroy', Gtk.main_quit)\n"
      "w.show_all(); Gtk.main()"}));
  // canonical resolves symbolic links, so the expected app is the file that actually runs, not the
  // python3 link name.
  const std::string app = fs::canonical("/usr/bin/python3").filename().string();
  // The listing is polled because nothing here reports when the GTK window is shown.
  EXPECT_TRUE(wait_until("the GTK window listed", [&] {
    const auto listed = os_list_windows(*desktop_);
    return listed && titles_of(*listed, app) == std::vector<std::string>{"Osctl GTK window"};
  }));
  // SIGTERM stops Gtk.main, which does not end on closed input; the Child destructor then reaps
  // the process.
  others_.back()->terminate();
}

TEST_F(FrontWindowTest, OwnWindowInFrontGivesTheWindowBelowIt) {
  // Of these, the untitled and the unmapped window are passed over, so the window under the front
  // one resolves to "Notes".
  open("gedit", {{"title", "Notes"}});
  open("gedit", {{"title", ""}});
  open("gedit", {{"title", "Hidden"}, {"state", "unmapped"}});
  const Window own = open("veltora", {{"title", "Orrabot"}});
  ASSERT_TRUE(wait_active(own));
  const auto front = os_front_window(*desktop_);
  ASSERT_TRUE(front) << front.error().message;
  EXPECT_EQ(front->dump(), R"({"app":"gedit","title":"Notes","url":"","restored":true})");
}

TEST_F(FrontWindowTest, ForegroundWindowOfAnotherApplication) {
  const Window editor = open("gedit", {{"title", "Notes"}});
  ASSERT_TRUE(wait_active(editor));
  // front_window gives a FrontWindow value, while os_front_window gives the same answer as JSON.
  const auto front = front_window(*desktop_);
  ASSERT_TRUE(front) << front.error().message;
  EXPECT_EQ(*front, (FrontWindow{"gedit", "Notes", "", false}));
}

TEST_F(FrontWindowTest, UnreadableProcessIsAnsweredWithoutName) {
  // A helper asked with pid false gives a window whose process cannot be read, so the answer has
  // an empty app.
  const Window w = open("gedit", {{"title", "Secret"}, {"pid", false}});
  ASSERT_TRUE(wait_active(w));
  const auto front = front_window(*desktop_);
  ASSERT_TRUE(front) << front.error().message;
  EXPECT_EQ(*front, (FrontWindow{"", "Secret", "", false}));
}

TEST_F(FrontWindowTest, FailsWithNoWindowOrOnlyOwnWindows) {
  // No test windows are open here, so this checks the empty-desktop case.
  const auto none = front_window(*desktop_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "aucune autre fenêtre au premier plan");

  open("veltora.exe", {{"title", "Desk"}});
  ASSERT_TRUE(wait_active(open("veltora", {{"title", "Orrabot"}})));
  const auto own = front_window(*desktop_);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().message, "aucune autre fenêtre au premier plan");
}

TEST_F(Focus, TitleFilterChoosesAmongTheApplicationsWindows) {
  const Window lower = open("notepad", {{"title", "Notes"}});
  const Window upper = open("notepad", {{"title", "Report - June"}});
  const Window other = open("gedit", {{"title", "Other"}});
  // In this order: each focus raises its window, which changes which one
  // is upper for the next case.
  struct Case {
    const char* name;
    std::optional<std::string_view> title;
    Window expected;
  } cases[] = {
      {"no filter: the upper window", {}, upper},
      {"no match: the upper window", "budget", upper},
      {"the lower window by its title", "notes", lower},
      {"filter trimmed and case-folded", "  NOTES  ", lower},
      {"no filter now gives the raised one", {}, lower},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Focusing the other application first takes focus away from both notepad windows before each
    // case.
    ASSERT_TRUE(focus_window(*desktop_, "gedit", std::nullopt));
    ASSERT_TRUE(wait_active(other));
    const auto answer = focus_window(*desktop_, "notepad", c.title);
    ASSERT_TRUE(answer) << answer.error().message;
    // EXPECT: a wrong window here lets the later cases still run.
    EXPECT_TRUE(wait_active(c.expected));
  }
}

TEST_F(Focus, NamesFoldOnlyAsciiLetters) {
  // The helper copy is named with the upper-case letter; lookups by another case must fold it.
  const Window capital = open("Notepad", {{"title", "Capital"}});
  // The literal is split because 'd' is a hex digit and would otherwise extend the \xA9 escape.
  const Window accent = open(
      "\xC3\xA9"
      "diteur",
      {{"title", "Accent"}});
  open("veltora", {{"title", "Desk"}});
  struct Case {
    const char* name;
    const char* app;
    // A null error marks a case that must succeed.
    Window expected;  // 0: fails with error
    const char* error;
    // clang-format off
  } cases[] = {
      {"upper-case ASCII", "NOTEPAD", capital, nullptr},
      {"non-ASCII letters not folded", "\xC3\x89" "DITEUR", 0, "fenêtre introuvable"},
      {"exact non-ASCII name", "\xC3\xA9" "diteur", accent, nullptr},
      {"leading blank kept", " notepad", 0, "fenêtre introuvable"},
      {"blank name", "   ", 0, "application non précisée"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = focus_window(*desktop_, c.app, std::nullopt);
    // A case either activates its window or fails with the given text, never both.
    if (c.expected) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_TRUE(wait_active(c.expected));
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, c.error);
    }
  }
}

TEST_F(Focus, OwnWindowsAreFocusedToo) {
  const Window own = open("veltora", {{"title", "Desk"}});
  open("gedit", {{"title", "Other"}});
  // The application's own windows, passed over by the listing and front-window rules, can still be
  // focused by name.
  ASSERT_TRUE(focus_window(*desktop_, "veltora", std::nullopt));
  EXPECT_TRUE(wait_active(own));
}

TEST_F(Focus, RestoresAMinimisedWindowAndKeepsAMaximisedOne) {
  const Window minimised = open("gedit", {{"title", "Minimised"}, {"state", "iconic"}});
  const Window big = open("gedit", {{"title", "Big"}, {"state", "maximized"}});
  open("notepad", {{"title", "Other"}});

  // The title filter picks the minimised one; focusing it must also clear its hidden state and map
  // it.
  ASSERT_TRUE(focus_window(*desktop_, "gedit", "minimised"));
  EXPECT_TRUE(wait_until("the minimised window restored and active", [&] {
    return !x_.iconic(minimised) && x_.viewable(minimised) && x_.active() == minimised;
  }));

  ASSERT_TRUE(focus_window(*desktop_, "gedit", "big"));
  EXPECT_TRUE(wait_active(big));
  // Checked once, after activation: focusing must not unmaximise the window.
  EXPECT_TRUE(x_.maximized(big));
}

// Screen 1920x1080. Example for center: 1920*0.7 = 1344 wide at x (1920-1344)/2 = 288, and
// 1080*0.8 = 864 high at y (1080-864)/2 = 108.
TEST_F(Placing, PresetsGiveTheExactFrameWithoutActivating) {
  const Window target = open("gedit", {{"title", "Target"}});
  const Window other = open("notepad", {{"title", "Other"}});
  ASSERT_TRUE(wait_active(other));
  struct Case {
    const char* preset;
    Placement expected;
  } cases[] = {
      {"center", {288, 108, 1344, 864}}, {"top", {0, 0, 1920, 540}},
      {"bottom", {0, 540, 1920, 540}},   {"left", {0, 0, 960, 1080}},
      {"right", {960, 0, 960, 1080}},    {"full", {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    const auto answer = place_window(*desktop_, "gedit", c.preset);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(wait_frame(target, c.expected));
    // Placement must not take focus from the window that had it.
    EXPECT_EQ(x_.active(), other);
  }
}

TEST_F(Placing, WorkAreaLeavesOutATopPanel) {
  // A dock window with a 40-pixel top strut makes the manager shrink its work area.
  open("panel", {{"type", "dock"}, {"strutTop", 40}});
  ASSERT_TRUE(wait_until("the work area below the panel", [&] {
    const std::vector<long> area = x_.work_area();
    // _NET_WORKAREA lists x, y, width, height per desktop; y 40 means the strut is applied.
    return area.size() >= 4 && area[1] == 40;
  }));
  const Window target = open("gedit", {{"title", "Target"}});
  ASSERT_TRUE(place_window(*desktop_, "gedit", "top"));
  // The frame starts below the 40-pixel panel instead of at the screen top.
  EXPECT_TRUE(wait_frame(target, {0, 40, 1920, 520}));
  // The panel is a tool window: never listed.
  EXPECT_EQ(titles_of(*os_list_windows(*desktop_), "panel"), std::vector<std::string>{});
}

TEST_F(Placing, RestoresMaximisedAndMinimisedWindowsFirst) {
  struct Case {
    const char* state;
    const char* preset;
    Placement expected;
  } cases[] = {
      {"maximized", "center", {288, 108, 1344, 864}},
      {"iconic", "right", {960, 0, 960, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // The same title each round; the window is closed at the end, so only one Target exists at a
    // time.
    const Window target = open("gedit", {{"title", "Target"}, {"state", c.state}});
    ASSERT_TRUE(place_window(*desktop_, "gedit", c.preset));
    EXPECT_TRUE(wait_frame(target, c.expected));
    // A placed window must come out neither maximised nor hidden, so the frame check is not hiding
    // a state flag.
    EXPECT_FALSE(x_.maximized(target));
    EXPECT_FALSE(x_.iconic(target));
    close("gedit", target);
  }
}

// Window managers unmap the windows of the other virtual desktops. Openbox
// marks them Iconic; the test then puts WM_STATE back to Normal, as managers
// that leave it so do.
TEST_F(Desktops, WindowOnAnotherDesktopIsListedPlacedAndFocused) {
  // A second application stays active so the desktop move below affects only the gedit window.
  const Window away = open("gedit", {{"title", "Elsewhere"}});
  const Window here = open("notepad", {{"title", "Here"}});
  ASSERT_TRUE(wait_active(here));
  x_.move_to_desktop(away, 1);
  // The manager unmaps a window sent to desktop index 1 and records that index in _NET_WM_DESKTOP.
  ASSERT_TRUE(wait_until("the window unmapped on desktop 2", [&] {
    return x_.unmapped(away) && x_.cardinals(away, "_NET_WM_DESKTOP") == std::vector<long>{1};
  }));
  constexpr long kNormalState = 1;
  // Normal WM_STATE on an unmapped window: the commands must still list and place it.
  x_.set_wm_state(away, kNormalState);

  const auto listed = os_list_windows(*desktop_);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(titles_of(*listed, "gedit"), std::vector<std::string>{"Elsewhere"});

  const auto placed = place_window(*desktop_, "gedit", "left");
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_TRUE(wait_frame(away, {0, 0, 960, 1080}));

  const auto focused = focus_window(*desktop_, "gedit", std::nullopt);
  ASSERT_TRUE(focused) << focused.error().message;
  // Focusing a window on another desktop switches the current desktop to its own.
  EXPECT_TRUE(wait_active(away));
  EXPECT_EQ(x_.current_desktop(), 1);

  // Switches back to desktop 0 so the next test's windows open where it expects.
  x_.switch_desktop(0);
  EXPECT_TRUE(wait_until("back on desktop 1", [&] { return x_.current_desktop() == 0; }));
}

// Two monitors side by side, the primary one on the right (its CMakeLists.txt).
TEST_F(Monitors, PresetsFillThePrimaryMonitorOnly) {
  // The primary monitor starts at x 1920, so each preset is the single-monitor frame shifted by
  // 1920: center 288 becomes 2208.
  const Window target = open("gedit", {{"title", "Target"}});
  struct Case {
    const char* preset;
    Placement expected;
  } cases[] = {
      {"left", {1920, 0, 960, 1080}},
      {"full", {1920, 0, 1920, 1080}},
      {"right", {2880, 0, 960, 1080}},
      {"center", {2208, 108, 1344, 864}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    const auto answer = place_window(*desktop_, "gedit", c.preset);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(wait_frame(target, c.expected));
  }
}

// Closes the window just before it is placed.
class VanishingDesktop final : public X11Desktop {
 public:
  // vanish runs on every work_area call, before the base class reads the area.
  explicit VanishingDesktop(std::function<void()> vanish) : vanish_(std::move(vanish)) {}
  webshell::Result<Rect> work_area() override {
    vanish_();
    // The base result is returned unchanged; only the timing of the window's closing differs.
    return X11Desktop::work_area();
  }

 private:
  std::function<void()> vanish_;
};

TEST_F(Placing, VanishedWindowNamesTheStepAndTheXError) {
  const Window target = open("gedit", {{"title", "Target"}});
  // close() also waits until the id no longer exists, so the window is gone before work_area goes
  // on.
  VanishingDesktop desktop([&] { close("gedit", target); });
  const auto answer = place_window(desktop, "gedit", "full");
  ASSERT_FALSE(answer);
  // The expected text has the step name, the failing X request, the error name and the error code.
  EXPECT_EQ(answer.error().message,
            "placement : X_GetProperty: BadWindow (invalid Window parameter) (3)");
}

// Registered during static initialisation so GoogleTest runs SetUp before any test and TearDown
// after all; GoogleTest takes ownership of the object.
const auto* const kApplications = ::testing::AddGlobalTestEnvironment(new Applications);

}  // namespace
}  // namespace osctl

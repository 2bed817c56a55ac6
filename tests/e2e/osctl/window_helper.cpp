// A small X client for the end-to-end tests: opens top-level windows as
// asked on standard input, one JSON object a line, and answers each with a
// line holding the new window's id. Copies of it under other file names
// play the applications the cases need. Ends when standard input closes.
//
//   {"title": "Notes"}                     a normal, mapped window
//   {"titleHex": "ff41"}                   raw _NET_WM_NAME bytes
//   {"wmNameHex": "636166e9"}              WM_NAME only, as STRING (Latin-1)
//   {"type": "utility" | "dock" | "dialog", "skipTaskbar": true}
//   {"state": "unmapped" | "iconic" | "maximized"}
//   {"above": true}                         kept above normal windows
//   {"pid": false}                          no _NET_WM_PID
//   {"strutTop": 40, "strutLeft": 555}     a dock reserving screen space
//   {"close": 12345}                        destroys that window
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

void set_atoms(Display* display, Window window, const char* property,
               const std::vector<Atom>& values) {
  XChangeProperty(display, window, atom(display, property), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

void set_cardinals(Display* display, Window window, const char* property,
                   const std::vector<long>& values) {
  XChangeProperty(display, window, atom(display, property), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Window open_window(Display* display, const nlohmann::json& spec) {
  const int screen = DefaultScreen(display);
  const bool dock = spec.value("type", "") == "dock";
  const int top = spec.value("strutTop", 0);
  const int left = spec.value("strutLeft", 0);
  const unsigned width = dock ? (left ? static_cast<unsigned>(left) : 1920u) : 300u;
  const unsigned height = dock ? (top ? static_cast<unsigned>(top) : 1080u) : 200u;
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 50, 50, width, height,
                                      0, BlackPixel(display, screen), WhitePixel(display, screen));
  const Atom utf8 = atom(display, "UTF8_STRING");
  if (spec.contains("wmNameHex")) {
    const std::string name = from_hex(spec["wmNameHex"].get<std::string>());
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()),
                    static_cast<int>(name.size()));
  } else {
    const std::string title = spec.contains("titleHex")
                                  ? from_hex(spec["titleHex"].get<std::string>())
                                  : spec.value("title", std::string());
    XChangeProperty(display, window, atom(display, "_NET_WM_NAME"), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }
  if (spec.value("pid", true)) set_cardinals(display, window, "_NET_WM_PID", {getpid()});
  const std::string type = spec.value("type", "normal");
  if (type != "normal") {
    std::string name = "_NET_WM_WINDOW_TYPE_";
    for (const char c : type) name.push_back(static_cast<char>(std::toupper(c)));
    set_atoms(display, window, "_NET_WM_WINDOW_TYPE", {atom(display, name.c_str())});
  }
  std::vector<Atom> states;
  if (spec.value("skipTaskbar", false))
    states.push_back(atom(display, "_NET_WM_STATE_SKIP_TASKBAR"));
  if (spec.value("above", false)) states.push_back(atom(display, "_NET_WM_STATE_ABOVE"));
  const std::string state = spec.value("state", "normal");
  if (state == "maximized") {
    states.push_back(atom(display, "_NET_WM_STATE_MAXIMIZED_VERT"));
    states.push_back(atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ"));
  }
  if (!states.empty()) set_atoms(display, window, "_NET_WM_STATE", states);
  if (top || left) {
    // left, right, top, bottom, then the start and end of each strut.
    set_cardinals(display, window, "_NET_WM_STRUT_PARTIAL",
                  {left, 0, top, 0, 0, left ? 1079 : 0, 0, 0, 0, top ? 1919 : 0, 0, 0});
  }
  XWMHints* hints = XAllocWMHints();
  hints->flags = StateHint | InputHint;
  hints->input = True;
  hints->initial_state = state == "iconic" ? IconicState : NormalState;
  XSetWMHints(display, window, hints);
  XFree(hints);
  if (state != "unmapped") XMapWindow(display, window);
  XSync(display, False);
  return window;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window helper: no display\n");
    return 1;
  }
  std::string line;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
  std::string pending;
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const nlohmann::json spec = nlohmann::json::parse(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (spec.contains("close")) {
        XDestroyWindow(display, spec["close"].get<Window>());
        XSync(display, False);
        std::cout << spec["close"].get<Window>() << std::endl;
      } else {
        std::cout << open_window(display, spec) << std::endl;
      }
    }
  }
  XCloseDisplay(display);
  return 0;
}

// An in-memory desktop for the window rules: windows listed top of the
// z-order first, every call that acts on a window written to a log.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "osctl/desktop.hpp"

namespace osctl::testing {

// State of one window as the fake reports it; an empty exe stands for a process whose path cannot
// be read.
struct FakeWindow {
  WindowId id = kNoWindow;
  std::string exe;  // executable path; "" for a process that cannot be read
  std::string title;
  bool visible = true;
  bool tool = false;
  bool minimized = false;
  bool maximized = false;
  // When set, the title becomes this after it has been read once.
  std::optional<std::string> retitle;
};

// Starts a visible, non-tool, normal-sized window; the helpers below each return a changed copy,
// so they nest as in hidden(window(...)).
inline FakeWindow window(WindowId id, std::string exe, std::string title) {
  FakeWindow w;
  w.id = id;
  w.exe = std::move(exe);
  w.title = std::move(title);
  return w;
}
inline FakeWindow hidden(FakeWindow w) {
  w.visible = false;
  return w;
}
inline FakeWindow tool(FakeWindow w) {
  w.tool = true;
  return w;
}
inline FakeWindow minimised(FakeWindow w) {
  w.minimized = true;
  return w;
}
inline FakeWindow maximised(FakeWindow w) {
  w.maximized = true;
  return w;
}
inline FakeWindow retitled(FakeWindow w, std::string later) {
  w.retitle = std::move(later);
  return w;
}

// Only the flag questions, restore, bring_to_front, work_area and move_resize write to the log;
// titles, paths, the z-order and the foreground window are read silently.
class FakeDesktop final : public Desktop {
 public:
  std::vector<FakeWindow> windows;  // top of the z-order first
  WindowId foreground = kNoWindow;
  // Left, top, right, bottom, so the default work area is 1920 wide and 1040 high.
  Rect area{0, 0, 1920, 1040};
  std::optional<std::string> enumerate_error;
  std::optional<std::string> work_area_error;
  std::optional<std::string> move_error;
  // Replaces the z-order successor of a window (to build cycles).
  std::map<WindowId, WindowId> below;
  std::vector<std::string> log;

  // Visits a copy of the list taken before the first visit; with enumerate_error set, no window is
  // visited at all.
  webshell::Result<void> for_each_window(const std::function<void(WindowId)>& visit) override {
    if (enumerate_error) return webshell::make_error(*enumerate_error);
    for (const FakeWindow& w : snapshot()) visit(w.id);
    return {};
  }
  WindowId top_window() override { return windows.empty() ? kNoWindow : windows.front().id; }
  // The last window and any unknown id have no successor and give kNoWindow.
  WindowId window_below(WindowId id) override {
    if (const auto it = below.find(id); it != below.end()) return it->second;
    for (std::size_t i = 0; i + 1 < windows.size(); ++i) {
      if (windows[i].id == id) return windows[i + 1].id;
    }
    return kNoWindow;
  }
  WindowId foreground_window() override { return foreground; }
  bool is_visible(WindowId id) override { return flag("visible", id, &FakeWindow::visible); }
  bool is_tool_window(WindowId id) override { return flag("tool", id, &FakeWindow::tool); }
  // Returns the current title, then swaps in retitle once, so only the first read sees the old
  // title; an unknown id gives "".
  std::string title(WindowId id) override {
    FakeWindow* w = find(id);
    if (!w) return {};
    std::string t = w->title;
    if (w->retitle) {
      w->title = *w->retitle;
      w->retitle.reset();
    }
    return t;
  }
  std::string executable_path(WindowId id) override {
    const FakeWindow* w = find(id);
    return w ? w->exe : std::string();
  }
  bool is_minimized(WindowId id) override {
    return flag("is_minimized", id, &FakeWindow::minimized);
  }
  bool is_maximized(WindowId id) override {
    return flag("is_maximized", id, &FakeWindow::maximized);
  }
  // Clears both flags, so a later is_minimized or is_maximized answers false.
  void restore(WindowId id) override {
    log.push_back("restore " + std::to_string(id));
    if (FakeWindow* w = find(id)) w->minimized = w->maximized = false;
  }
  void bring_to_front(WindowId id) override { log.push_back("front " + std::to_string(id)); }
  // The call is logged before the failure is returned, so tests see the attempt even when it
  // fails.
  webshell::Result<Rect> work_area() override {
    log.push_back("work_area");
    if (work_area_error) return webshell::make_error(*work_area_error);
    return area;
  }
  // The requested placement is logged even when move_error makes the call fail.
  webshell::Result<void> move_resize(WindowId id, const Placement& p) override {
    log.push_back("move " + std::to_string(id) + " " + std::to_string(p.x) + " " +
                  std::to_string(p.y) + " " + std::to_string(p.width) + " " +
                  std::to_string(p.height));
    if (move_error) return webshell::make_error(*move_error);
    return {};
  }

 private:
  // Logs the question and the id, then answers the field; an unknown id answers false.
  bool flag(const char* question, WindowId id, bool FakeWindow::*field) {
    log.push_back(std::string(question) + " " + std::to_string(id));
    const FakeWindow* w = find(id);
    return w && w->*field;
  }
  FakeWindow* find(WindowId id) {
    for (FakeWindow& w : windows) {
      if (w.id == id) return &w;
    }
    return nullptr;
  }
  std::vector<FakeWindow> snapshot() const { return windows; }
};

}  // namespace osctl::testing

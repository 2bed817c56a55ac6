// An in-memory shell for unit tests: windows are records, events and exit
// requests are kept for inspection, and posted tasks wait until the test
// runs them. Test-only; changes with the API it imitates.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webshell/app.hpp"

namespace webshell::testing {

struct FakeWindow {
  WindowOptions options;
  bool visible = true;
  bool focused = false;
  bool resizable = true;
  LogicalSize size;
  LogicalPosition position;
  std::vector<std::string> evals;
  std::vector<std::string> ops;  // "show", "hide", "set_focus", ...
  std::function<void(const WindowEvent&)> handler;
};

struct EmittedEvent {
  std::optional<std::string> target;  // emit_to's label
  std::string event;
  nlohmann::json payload;
};

class FakeApp final : public App {
 public:
  FakeApp();
  explicit FakeApp(Context context);
  ~FakeApp() override;

  // Runs the tasks posted so far (and those they post), on this thread.
  void run_posted();
  // Waits until a task has been posted, or |ms| passed.
  bool wait_posted(int ms);

  std::map<std::string, FakeWindow, std::less<>> windows;
  std::vector<EmittedEvent> emitted;
  std::vector<TrayOptions> trays;
  std::optional<int> exit_code;
  bool fail_next_window = false;
  std::optional<Image> png_result;  // decode_png's answer; none: fails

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
  void emit(const std::string& event, const nlohmann::json& payload) override;
  Result<void> emit_to(const std::string& label, const std::string& event,
                       const nlohmann::json& payload) override;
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

 private:
  FakeWindow* find(const std::string& label);
  Context context_;
};

// What the in-memory opener was asked to open ("uri:...", "path:...",
// "reveal:..."), and the failure to answer instead, when set.
struct FakeOpener {
  std::vector<std::string> opened;
  std::optional<std::string> fail_with;
};
FakeOpener& fake_opener();

// A Reply whose answer the test can wait for.
class ReplyProbe {
 public:
  Reply reply();
  // Waits for the answer; false when none came within |ms| (by default a
  // deadline that only bounds a failure, generous for a busy machine).
  bool wait(int ms = 120000);
  bool answered();
  bool ok();
  nlohmann::json value();  // the JSON answer (a string for rejections)
  AnswerForm form();       // how the answer was handed over
  std::string error();     // the rejection text

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    bool ok = false;
    AnswerForm form = AnswerForm::Json;
    std::string json;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace webshell::testing

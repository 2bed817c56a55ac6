/*
 * Implements an in-memory App for unit tests: windows are map entries keyed by label, and emitted
 * events, trays and exit codes are recorded, as are the opener requests. A process-wide PostQueue
 * ties the static App::post and App::window_exists to the FakeApp built most recently; tasks
 * posted from any thread wait there until the test calls run_posted on its own thread. ReplyProbe
 * shares its state with the Reply callback it creates, so a test can wait for an answer given on
 * another thread and inspect it.
 */
#include "fake_app.hpp"

#include <chrono>

#include "webshell/opener.hpp"

namespace webshell {
namespace testing {
namespace {

constexpr char kWindowNotFound[] = "window not found";

// Shared by every FakeApp; mutex guards tasks, app and exiting, and cond wakes wait_posted when a
// task arrives.
struct PostQueue {
  std::mutex mutex;
  std::condition_variable cond;
  std::deque<std::function<void(App&)>> tasks;
  FakeApp* app = nullptr;
  bool exiting = false;
};

// A function-local static, built on first use from whichever thread gets there first.
PostQueue& queue() {
  static PostQueue q;
  return q;
}

}  // namespace

FakeApp::FakeApp() : FakeApp(Context{}) {}

// Takes over the queue: tasks left by an earlier app are dropped and posting is allowed again.
FakeApp::FakeApp(Context context) : context_(std::move(context)) {
  std::lock_guard lock(queue().mutex);
  queue().app = this;
  queue().exiting = false;
  queue().tasks.clear();
}

// From here on App::post returns false and App::window_exists reports no windows.
FakeApp::~FakeApp() {
  std::lock_guard lock(queue().mutex);
  queue().app = nullptr;
  queue().tasks.clear();
}

// Each task is popped under the lock and run without it, so a task can post more tasks, which this
// loop then runs too; it returns only once the queue is empty.
void FakeApp::run_posted() {
  for (;;) {
    std::function<void(App&)> task;
    {
      std::lock_guard lock(queue().mutex);
      if (queue().tasks.empty()) return;
      task = std::move(queue().tasks.front());
      queue().tasks.pop_front();
    }
    task(*this);
  }
}

// Returns at once when tasks are already queued; it does not run them.
bool FakeApp::wait_posted(int ms) {
  std::unique_lock lock(queue().mutex);
  return queue().cond.wait_for(lock, std::chrono::milliseconds(ms),
                               [] { return !queue().tasks.empty(); });
}

FakeWindow* FakeApp::find(const std::string& label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : &it->second;
}

Result<Window> FakeApp::create_window(const WindowOptions& options) {
  // A one-shot failure: only the next create_window call fails.
  if (fail_next_window) {
    fail_next_window = false;
    return make_error("cannot create the window");
  }
  if (windows.count(options.label)) return make_error("label taken");
  FakeWindow w;
  w.options = options;
  w.visible = options.visible;
  w.resizable = options.resizable;
  w.size = options.inner_size;
  if (options.position) w.position = *options.position;
  windows.emplace(options.label, std::move(w));
  return Window(*this, options.label);
}

std::optional<Window> FakeApp::get_window(std::string_view label) {
  auto it = windows.find(label);
  if (it == windows.end()) return std::nullopt;
  return Window(*this, it->first);
}

std::vector<std::string> FakeApp::window_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows) labels.push_back(label);
  return labels;
}

Result<Image> FakeApp::decode_png(std::span<const uint8_t>) {
  if (!png_result) return make_error("cannot decode the PNG image");
  return *png_result;
}

Result<LogicalRect> FakeApp::primary_work_area() { return LogicalRect{0, 0, 1920, 1040}; }

Result<MenuItem> FakeApp::create_menu_item(std::string id, std::string text, bool enabled,
                                           std::optional<std::string> accelerator) {
  return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Result<Menu> FakeApp::create_menu(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

Result<void> FakeApp::create_tray(TrayOptions options) {
  trays.push_back(std::move(options));
  return {};
}

void FakeApp::emit(const std::string& event, const nlohmann::json& payload) {
  emitted.push_back({std::nullopt, event, payload});
}

Result<void> FakeApp::emit_to(const std::string& label, const std::string& event,
                              const nlohmann::json& payload) {
  if (!find(label)) return make_error(kWindowNotFound);
  emitted.push_back({label, event, payload});
  return {};
}

// Keeps the first code passed. Later posts are refused, but tasks already queued stay queued.
void FakeApp::exit(int code) {
  if (!exit_code) exit_code = code;
  std::lock_guard lock(queue().mutex);
  queue().exiting = true;
}

Result<void> FakeApp::window_do(const std::string& label, WindowOp op) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  switch (op) {
    case WindowOp::Show:
      w->visible = true;
      w->ops.push_back("show");
      break;
    case WindowOp::Hide:
      w->visible = false;
      w->ops.push_back("hide");
      break;
    case WindowOp::SetFocus:
      w->focused = true;
      w->ops.push_back("set_focus");
      break;
    case WindowOp::StartDragging: w->ops.push_back("start_dragging"); break;
    // The handler is copied, called while the window still exists, and the window is then erased
    // whatever the handler did.
    case WindowOp::Close: {
      w->ops.push_back("close");
      auto handler = w->handler;
      if (handler) handler(WindowEvent{WindowEventKind::CloseRequested});
      windows.erase(label);
      break;
    }
  }
  return {};
}

Result<bool> FakeApp::window_is_visible(const std::string& label) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  return w->visible;
}

Result<void> FakeApp::window_eval(const std::string& label, const std::string& script) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  w->evals.push_back(script);
  return {};
}

Result<void> FakeApp::window_set_size(const std::string& label, LogicalSize size) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  w->size = size;
  w->ops.push_back("set_size");
  return {};
}

Result<void> FakeApp::window_set_position(const std::string& label, LogicalPosition pos) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  w->position = pos;
  w->ops.push_back("set_position");
  return {};
}

Result<PhysicalPosition> FakeApp::window_outer_position(const std::string& label) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  // Logical values are truncated to integers, matching the scale factor of 1.0 reported for every
  // window.
  return PhysicalPosition{static_cast<int>(w->position.x), static_cast<int>(w->position.y)};
}

Result<PhysicalSize> FakeApp::window_inner_size(const std::string& label) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  return PhysicalSize{static_cast<int>(w->size.width), static_cast<int>(w->size.height)};
}

Result<void> FakeApp::window_set_resizable(const std::string& label, bool resizable) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  w->resizable = resizable;
  return {};
}

Result<double> FakeApp::window_scale_factor(const std::string& label) {
  if (!find(label)) return make_error(kWindowNotFound);
  return 1.0;
}

Result<std::string> FakeApp::window_title(const std::string& label) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  return w->options.title;
}

Result<std::string> FakeApp::window_url(const std::string& label) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  // A window created without a URL reports about:blank.
  return w->options.url ? w->options.url->href() : std::string("about:blank");
}

Result<void> FakeApp::window_on_event(const std::string& label,
                                      std::function<void(const WindowEvent&)> handler) {
  FakeWindow* w = find(label);
  if (!w) return make_error(kWindowNotFound);
  w->handler = std::move(handler);
  return {};
}

Reply ReplyProbe::reply() {
  auto state = state_;
  // The callback holds its own reference to the state, so it can answer after the probe is gone.
  return Reply([state](bool ok, std::string text, AnswerForm form) {
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->ok = ok;
    state->form = form;
    // String answers are stored JSON-encoded, so value() can parse every answer the same way.
    state->json = form == AnswerForm::String ? nlohmann::json(text).dump() : std::move(text);
    state->cond.notify_all();
  });
}

bool ReplyProbe::wait(int ms) {
  std::unique_lock lock(state_->mutex);
  return state_->cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return state_->done; });
}

bool ReplyProbe::answered() {
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

bool ReplyProbe::ok() {
  std::lock_guard lock(state_->mutex);
  return state_->ok;
}

nlohmann::json ReplyProbe::value() {
  std::lock_guard lock(state_->mutex);
  // An answer with empty text reads as JSON null.
  return state_->json.empty() ? nlohmann::json() : nlohmann::json::parse(state_->json);
}

AnswerForm ReplyProbe::form() {
  std::lock_guard lock(state_->mutex);
  return state_->form;
}

std::string ReplyProbe::error() {
  auto v = value();
  // A rejection's text comes back unquoted; any other value comes back as its JSON text.
  return v.is_string() ? v.get<std::string>() : v.dump();
}

FakeOpener& fake_opener() {
  static FakeOpener opener;
  return opener;
}

namespace {

// Its own mutex serialises calls from several threads; while fail_with is set, nothing is
// recorded.
Result<void> fake_open(const std::string& what) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (fake_opener().fail_with) return make_error(*fake_opener().fail_with);
  fake_opener().opened.push_back(what);
  return {};
}

}  // namespace

}  // namespace testing

// Each kind of request is recorded with its own prefix, so a test can tell them apart.
Result<void> open_uri(const std::string& uri) { return testing::fake_open("uri:" + uri); }
Result<void> open_path(const std::string& path) { return testing::fake_open("path:" + path); }
Result<void> reveal_item_in_dir(const std::string& path) {
  return testing::fake_open("reveal:" + path);
}

// False whenever no FakeApp is live.
bool App::window_exists(std::string_view label) {
  auto& q = testing::queue();
  std::lock_guard lock(q.mutex);
  return q.app && q.app->windows.find(label) != q.app->windows.end();
}

// Refused after exit or when no FakeApp is live; otherwise queued, and any wait_posted caller is
// woken.
bool App::post(std::function<void(App&)> task) {
  auto& q = testing::queue();
  std::lock_guard lock(q.mutex);
  if (q.exiting || !q.app) return false;
  q.tasks.push_back(std::move(task));
  q.cond.notify_all();
  return true;
}

}  // namespace webshell

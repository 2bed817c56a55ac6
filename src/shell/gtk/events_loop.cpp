// Events to pages, the main loop, posting to it from any thread, and the
// end of the process.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <set>

#include "gobject_ptr.hpp"
#include "shell_app.hpp"

namespace webshell {
namespace gtk {

namespace {

// One payload text per emit, written once and held by every message that
// carries it: (event name, handler ids, payload JSON, document id), one
// message a page.
class EventPayload {
 public:
  explicit EventPayload(const nlohmann::json& payload) {
    auto* text =
        new std::string(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // The variant owns the text and frees it with its last reference.
    text_ = g_variant_ref_sink(g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
        [](gpointer data) { delete static_cast<std::string*>(data); }, text));
  }
  EventPayload(const EventPayload&) = delete;
  EventPayload& operator=(const EventPayload&) = delete;
  ~EventPayload() { g_variant_unref(text_); }

  void send(WebKitWebView* view, uint64_t document, const std::string& event,
            const std::set<uint64_t>& ids) const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("at"));
    for (uint64_t id : ids) g_variant_builder_add(&list, "t", guint64{id});
    webkit_web_view_send_message_to_page(
        view,
        webkit_user_message_new("webshell.event", g_variant_new("(s@at@st)", event.c_str(),
                                                                g_variant_builder_end(&list), text_,
                                                                guint64{document})),
        nullptr, nullptr, nullptr);
  }

 private:
  GVariant* text_;
};

gboolean on_run_setup(ShellApp* app) noexcept {
  Result<void> result = make_error("the set-up step threw");
  try {
    result = app->run_setup();
  } catch (...) {
  }
  if (!result) {
    std::fprintf(stderr, "Failed to setup app: %s\n", result.error().message.c_str());
    app->finish(101);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

Result<void> ShellApp::add_listener(const CallingDocument& caller, const std::string& event,
                                    uint64_t id) {
  assert_loop_thread();
  PageListeners& page = listeners_[caller.document];
  page.window = caller.window;
  page.document = caller.document;
  std::set<uint64_t>& ids = page.by_event[event];
  if (ids.count(id)) return {};
  if (auto taken = page.count.take(1); !taken) {
    if (ids.empty()) page.by_event.erase(event);
    return taken;
  }
  ids.insert(id);
  return {};
}

void ShellApp::remove_listener(const CallingDocument& caller, const std::string& event,
                               uint64_t id) {
  assert_loop_thread();
  auto page = listeners_.find(caller.document);
  if (page == listeners_.end()) return;
  auto ids = page->second.by_event.find(event);
  if (ids == page->second.by_event.end() || !ids->second.erase(id)) return;
  page->second.count.give(1);
  if (ids->second.empty()) page->second.by_event.erase(ids);
}

void ShellApp::emit(const std::string& event, const nlohmann::json& payload) {
  assert_loop_thread();
  std::optional<EventPayload> text;
  for (const auto& [_, page] : listeners_) {
    // Only the document in its view hears: not one in the back/forward
    // cache, nor one another document has replaced.
    if (!page.window->documents.is_current(page.document)) continue;
    auto ids = page.by_event.find(event);
    if (ids == page.by_event.end()) continue;
    if (!text) text.emplace(payload);
    text->send(page.window->view, page.document->id, event, ids->second);
  }
}

Result<void> ShellApp::emit_to(const std::string& label, const std::string& event,
                               const nlohmann::json& payload) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  const WindowState::Document* doc = s->documents.current();
  auto page = doc ? listeners_.find(doc) : listeners_.end();
  if (page == listeners_.end()) return {};
  auto ids = page->second.by_event.find(event);
  if (ids != page->second.by_event.end())
    EventPayload(payload).send(s->view, doc->id, event, ids->second);
  return {};
}

void ShellApp::exit(int code) {
  assert_loop_thread();
  bool expected = false;
  if (!g_exiting.compare_exchange_strong(expected, true)) return;
  exit_code_ = code;
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  } else {
    finish(code);
  }
}

void ShellApp::finish(int code) {
  assert_loop_thread();
  // Close the web views so that their pending storage reaches disk, then
  // end at once: tasks still running (a relay call has no time limit) are
  // not waited for.
  std::vector<GtkWidget*> widgets;
  for (auto& [_, state] : windows_) widgets.push_back(GTK_WIDGET(state->window));
  for (auto& state : popups_) widgets.push_back(GTK_WIDGET(state->window));
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  const bool had_tray = !trays_.empty();
  trays_.clear();
  // Answers already queued on the session bus (a menu click's) go out.
  if (GObjectPtr<GDBusConnection> bus =
          had_tray ? adopt_gobject(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) : nullptr)
    g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

void ShellApp::run() {
  assert_loop_thread();
  g_app.store(this);
  g_idle_add_full(G_PRIORITY_DEFAULT, G_SOURCE_FUNC(on_run_setup), this, nullptr);
  gtk_main();
  finish(exit_code_);
}

}  // namespace gtk

// ---- Public API: callable on any thread ----

namespace {

struct PostedTask {
  std::function<void(App&)> task;
};

gboolean on_posted(PostedTask* posted) noexcept {
  gtk::ShellApp* app = gtk::g_app.load();
  if (app && !gtk::g_exiting.load()) {
    try {
      posted->task(*app);
    } catch (...) {
    }
  }
  return G_SOURCE_REMOVE;
}

void free_posted(PostedTask* posted) { delete posted; }

// Labels of the open windows, readable from any thread.
std::mutex g_labels_mutex;
std::set<std::string, std::less<>> g_labels;

}  // namespace

bool App::window_exists(std::string_view label) {
  std::lock_guard lock(g_labels_mutex);
  return g_labels.find(label) != g_labels.end();
}

void gtk::note_window_label(const std::string& label, bool open) {
  std::lock_guard lock(g_labels_mutex);
  if (open)
    g_labels.insert(label);
  else
    g_labels.erase(label);
}

bool App::post(std::function<void(App&)> task) {
  if (gtk::g_exiting.load()) return false;
  auto* posted = new PostedTask{std::move(task)};
  // The source owns the task and deletes it when it is removed.
  g_idle_add_full(G_PRIORITY_DEFAULT, G_SOURCE_FUNC(on_posted), posted,
                  reinterpret_cast<GDestroyNotify>(free_posted));
  return true;
}

}  // namespace webshell

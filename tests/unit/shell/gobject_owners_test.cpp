// The backend's owners of GLib things, on plain GIO objects: no display.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>

#include "gobject_ptr.hpp"
#include "object_signals.hpp"

namespace {

using webshell::gtk::adopt_gobject;
using webshell::gtk::GErrorPtr;
using webshell::gtk::GObjectPtr;
using webshell::gtk::ObjectSignals;

// A GLib critical (a call on a freed or wrong object) ends the test.
[[maybe_unused]] const bool kCriticalsAreFatal = [] {
  g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  return true;
}();

void count_call(GCancellable*, int* calls) { ++*calls; }

bool read_missing_file(GError** error) {
  gchar* contents = nullptr;
  bool ok = g_file_get_contents("/nonexistent/veltora-test", &contents, nullptr, error);
  g_free(contents);
  return ok;
}

TEST(ObjectSignals, HandlersRunWhileTheOwnerLivesAndNeverAfter) {
  struct Case {
    const char* name;
    bool disconnect_first;  // disconnect(id) the first handler before the owner goes
    int while_owned;        // calls of each emission while the owner lives
  };
  const Case cases[] = {
      {"both handlers connected", false, 2},
      {"one handler disconnected by id", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GObjectPtr<GCancellable> object = adopt_gobject(g_cancellable_new());
    int calls = 0;
    {
      ObjectSignals signals(object.get());
      gulong first = signals.connect("cancelled", G_CALLBACK(count_call), &calls);
      signals.connect("cancelled", G_CALLBACK(count_call), &calls);
      if (c.disconnect_first) signals.disconnect(first);
      signals.disconnect(first + 1000);  // not one of its own: nothing happens
      g_signal_emit_by_name(object.get(), "cancelled");
      EXPECT_EQ(calls, c.while_owned);
    }
    calls = 0;
    g_signal_emit_by_name(object.get(), "cancelled");
    EXPECT_EQ(calls, 0);
  }
}

TEST(ObjectSignals, AnObjectFinalizedFirstLeavesNothingToDisconnect) {
  int calls = 0;
  std::optional<ObjectSignals> signals;
  {
    GObjectPtr<GCancellable> object = adopt_gobject(g_cancellable_new());
    signals.emplace(object.get());
    gulong id = signals->connect("cancelled", G_CALLBACK(count_call), &calls);
    signals->connect("cancelled", G_CALLBACK(count_call), &calls);
    g_cancellable_cancel(object.get());
    EXPECT_EQ(calls, 2);
    object.reset();           // finalized while the owner still lives
    signals->disconnect(id);  // the object has gone: nothing to do
  }
  signals.reset();  // must not touch the freed object
  EXPECT_EQ(calls, 2);
}

TEST(GErrorPtr, OwnsOneErrorAtATime) {
  GErrorPtr error;
  EXPECT_FALSE(error);
  EXPECT_EQ(error.message_or("none"), "none");

  // What GLib writes through out() is owned; a second out() frees it first.
  EXPECT_FALSE(read_missing_file(error.out()));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, G_FILE_ERROR);
  EXPECT_NE(error.message_or("none"), "none");
  EXPECT_FALSE(read_missing_file(error.out()));
  ASSERT_TRUE(error);

  GErrorPtr moved(std::move(error));
  EXPECT_FALSE(error);
  ASSERT_TRUE(moved);
  GErrorPtr adopted(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "adopted"));
  moved = std::move(adopted);
  EXPECT_EQ(moved.message_or("none"), "adopted");
  moved.reset();
  EXPECT_FALSE(moved);
}

}  // namespace

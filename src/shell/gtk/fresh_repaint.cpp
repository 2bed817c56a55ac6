// A transparent window's view painted afresh once its repaints have
// stopped (see fresh_repaint.hpp).

#include "fresh_repaint.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "shell_app.hpp"

namespace webshell::gtk {

namespace {

// How long the page draws nothing before the view is painted afresh: a
// moment after an animation's last frame. It decides only when.
constexpr guint kQuietMs = 200;
// A web process that does not answer (busy, stopped) does not keep the
// window's updates held for longer than this.
constexpr guint kGiveUpMs = 2000;

}  // namespace

FreshRepaint::FreshRepaint(GtkWindow* window, WebKitWebView* view)
    : window_(window), view_(view), cancel_(adopt_gobject(g_cancellable_new())) {
  view_signals_.emplace(view);
  view_signals_->connect("draw", G_CALLBACK(on_draw), this);
}

FreshRepaint::~FreshRepaint() {
  assert_loop_thread();
  // An answer still to come finds its cancellable cancelled and touches
  // nothing of this.
  g_cancellable_cancel(cancel_.get());
  if (quiet_source_) g_source_remove(quiet_source_);
  if (give_up_source_) g_source_remove(give_up_source_);
  if (frozen_) gdk_window_thaw_updates(frozen_.get());
}

gboolean FreshRepaint::on_draw(GtkWidget*, cairo_t* cr, FreshRepaint* self) noexcept {
  if (self->reading_ || self->frozen_) return FALSE;
  if (self->skip_draw_) {
    self->skip_draw_ = false;
    return FALSE;
  }
  // The areas the view repaints now, each apart: the union of a caret in
  // an opaque field and of a clear corner far from it is neither.
  cairo_rectangle_list_t* areas = cairo_copy_clip_rectangle_list(cr);
  bool found = false;
  if (areas->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < areas->num_rectangles && !found; ++i) {
      const cairo_rectangle_t& r = areas->rectangles[i];
      const int x = static_cast<int>(std::floor(r.x)), y = static_cast<int>(std::floor(r.y));
      const GdkRectangle area{x, y, static_cast<int>(std::ceil(r.x + r.width)) - x,
                              static_cast<int>(std::ceil(r.y + r.height)) - y};
      found = area.width > 0 && area.height > 0 && self->translucent(area);
    }
  } else {
    // Not a list of rectangles: the clip's extents stand for it.
    GdkRectangle area{};
    found = gdk_cairo_get_clip_rectangle(cr, &area) && self->translucent(area);
  }
  cairo_rectangle_list_destroy(areas);
  if (!found) return FALSE;
  if (self->quiet_source_) g_source_remove(self->quiet_source_);
  self->quiet_source_ = g_timeout_add(kQuietMs, G_SOURCE_FUNC(on_quiet), self);
  return FALSE;  // the view draws as usual
}

gboolean FreshRepaint::on_quiet(FreshRepaint* self) noexcept {
  self->quiet_source_ = 0;
  self->start();
  return G_SOURCE_REMOVE;
}

bool FreshRepaint::translucent(const GdkRectangle& area) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width, area.height);
  cairo_t* cr = cairo_create(image);
  cairo_translate(cr, -area.x, -area.y);
  // The view draws what its backing store holds, with the source operator.
  reading_ = true;
  gtk_widget_draw(GTK_WIDGET(view_), cr);
  reading_ = false;
  cairo_destroy(cr);
  cairo_surface_flush(image);
  bool found = false;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < area.height && !found; ++y) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
      for (int x = 0; x < area.width; ++x) {
        const uint32_t alpha = row[x] >> 24;
        if (alpha != 0 && alpha != 0xff) {
          found = true;
          break;
        }
      }
    }
  }
  cairo_surface_destroy(image);
  return found;
}

void FreshRepaint::start() {
  GtkWidget* view = GTK_WIDGET(view_);
  GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window_));
  GtkAllocation own{};
  gtk_widget_get_allocation(view, &own);
  // A view not shown is painted whole when it is shown again.
  if (frozen_ || !toplevel || !gtk_widget_get_mapped(view) || own.width < 2) return;

  frozen_.reset(GDK_WINDOW(g_object_ref(toplevel)));
  gdk_window_freeze_updates(toplevel);
  // The requests are up to date before the view is given sizes directly.
  gtk_widget_get_preferred_size(view, nullptr, nullptr);
  GtkAllocation narrower = own;
  narrower.width -= 1;
  // The view tells its web process the narrower size at once; the size it
  // has again follows once the web process has answered for that one.
  gtk_widget_size_allocate(view, &narrower);
  gtk_widget_size_allocate(view, &own);
  // The first answer comes after the web process has taken the narrower
  // size, by when the view has asked for its own again; the second after it
  // has painted at that size too.
  round_trips_left_ = 2;
  give_up_source_ = g_timeout_add(kGiveUpMs, G_SOURCE_FUNC(on_give_up), this);
  round_trip();
}

void FreshRepaint::round_trip() {
  webkit_web_view_evaluate_javascript(view_, "0", -1, nullptr, nullptr, cancel_.get(),
                                      on_round_trip, this);
}

void FreshRepaint::on_round_trip(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;  // given up on, or the state has gone
  // Any other answer, an error of the page's script included, comes from
  // the web process in its turn.
  auto* self = static_cast<FreshRepaint*>(data);
  if (--self->round_trips_left_ > 0)
    self->round_trip();
  else
    self->finish();
}

gboolean FreshRepaint::on_give_up(FreshRepaint* self) noexcept {
  self->give_up_source_ = 0;
  self->finish();
  return G_SOURCE_REMOVE;
}

void FreshRepaint::finish() {
  if (give_up_source_) g_source_remove(give_up_source_);
  give_up_source_ = 0;
  // Answers still on their way belong to this round and are dropped.
  g_cancellable_cancel(cancel_.get());
  cancel_ = adopt_gobject(g_cancellable_new());
  round_trips_left_ = 0;
  if (frozen_) {
    gdk_window_thaw_updates(frozen_.get());
    frozen_.reset();
    skip_draw_ = true;
  }
}

}  // namespace webshell::gtk

// Keeps a transparent window's web view from piling up its repaints when it
// composites without GL. Loop thread only.
//
// Without accelerated compositing, WebKitGTK 2.50 keeps the view's picture
// in a backing store in this process and draws each area the page repaints
// into it over what it held there: BackingStore::incorporateUpdate asks for
// a copy, but the Skia ShareableBitmap::paint it calls draws with source-over
// whatever the context's operator. Where the page is opaque that is the
// same; where it is transparent, a semi-transparent pixel painted again
// adds up, so that an animation inside a soft shadow fills its repainted
// box with the shadow's colour, and nothing it paints there afterwards
// takes alpha away. The store starts afresh, cleared and painted whole,
// each time the view's size changes.
//
// So once the page has repainted an area where the view is neither opaque
// nor clear and has then repainted no such area for a moment, the view is
// given a size one pixel narrower and its own again, with the window's
// updates held until the web process has painted it at both: the window
// then shows the page as a fresh paint shows it. Repaints of opaque areas
// (a caret blinking in a field, an animation inside an opaque panel) pile
// up nothing and do not count. Pages see a resize and its undoing.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "gobject_ptr.hpp"
#include "object_signals.hpp"

namespace webshell::gtk {

class FreshRepaint {
 public:
  FreshRepaint(GtkWindow* window, WebKitWebView* view);
  FreshRepaint(const FreshRepaint&) = delete;
  FreshRepaint& operator=(const FreshRepaint&) = delete;
  ~FreshRepaint();

 private:
  static gboolean on_draw(GtkWidget*, cairo_t*, FreshRepaint* self) noexcept;
  static gboolean on_quiet(FreshRepaint* self) noexcept;
  static gboolean on_give_up(FreshRepaint* self) noexcept;
  static void on_round_trip(GObject* view, GAsyncResult* result, gpointer self) noexcept;

  // Whether the view shows a pixel neither opaque nor clear inside |area|
  // (view coordinates), as it would draw it now.
  bool translucent(const GdkRectangle& area);
  void start();
  // A script that does nothing, whose answer comes after every message the
  // web process sent before it.
  void round_trip();
  void finish();

  GtkWindow* window_;
  WebKitWebView* view_;
  std::optional<ObjectSignals> view_signals_;
  guint quiet_source_ = 0;
  guint give_up_source_ = 0;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GdkWindow> frozen_;  // the window whose updates are held, while they are
  int round_trips_left_ = 0;
  // The window's first draw once its updates go on shows the fresh paint.
  bool skip_draw_ = false;
  bool reading_ = false;  // the view draws for translucent()
};

}  // namespace webshell::gtk

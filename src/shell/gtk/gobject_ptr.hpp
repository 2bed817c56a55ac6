// Movable owners for GLib objects and GLib-allocated memory.
#pragma once

#include <glib-object.h>

#include <memory>

namespace webshell::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (transfer full).
template <class T>
GObjectPtr<T> adopt_gobject(T* p) {
  return GObjectPtr<T>(p);
}

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

template <class T>
using GUniquePtr = std::unique_ptr<T, GFree>;

}  // namespace webshell::gtk

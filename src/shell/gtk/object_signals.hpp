// The signal handlers one owner connected to one GObject, disconnected
// together when the owner goes, so that no handler runs with a freed
// owner. Loop thread only.
#pragma once

#include <glib-object.h>

#include <algorithm>
#include <vector>

namespace webshell::gtk {

class ObjectSignals {
 public:
  // Watches |object| without holding a reference: once it is finalized
  // there is nothing left to disconnect.
  explicit ObjectSignals(gpointer object) : object_(G_OBJECT(object)) {
    g_object_add_weak_pointer(object_, reinterpret_cast<gpointer*>(&object_));
  }
  ObjectSignals(const ObjectSignals&) = delete;
  ObjectSignals& operator=(const ObjectSignals&) = delete;
  ~ObjectSignals() {
    if (!object_) return;
    for (gulong id : ids_) g_signal_handler_disconnect(object_, id);
    g_object_remove_weak_pointer(object_, reinterpret_cast<gpointer*>(&object_));
  }

  gulong connect(const char* signal, GCallback callback, gpointer data) {
    gulong id = g_signal_connect(object_, signal, callback, data);
    ids_.push_back(id);
    return id;
  }
  void disconnect(gulong id) {
    auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it == ids_.end()) return;
    ids_.erase(it);
    if (object_) g_signal_handler_disconnect(object_, id);
  }

 private:
  GObject* object_;  // null once finalized
  std::vector<gulong> ids_;
};

}  // namespace webshell::gtk

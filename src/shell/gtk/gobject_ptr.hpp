// Movable owners for GLib objects, GLib-allocated memory and GLib errors.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

// Owns at most one GError. Hand out() to a GLib call that reports through
// a GError**: the error it writes there is owned from then on.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  explicit GErrorPtr(GError* error) : error_(error) {}  // takes ownership
  GErrorPtr(GErrorPtr&& other) noexcept : error_(std::exchange(other.error_, nullptr)) {}
  GErrorPtr& operator=(GErrorPtr&& other) noexcept {
    if (this != &other) {
      reset();
      error_ = std::exchange(other.error_, nullptr);
    }
    return *this;
  }
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() { reset(); }

  // Frees an error held before: GLib wants an empty place to write to.
  GError** out() {
    reset();
    return &error_;
  }
  GError* get() const { return error_; }
  GError* operator->() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  // The error's own text, or |fallback| when there is no error.
  std::string message_or(std::string_view fallback) const {
    return error_ && error_->message ? std::string(error_->message) : std::string(fallback);
  }
  void reset() {
    if (error_) g_error_free(error_);
    error_ = nullptr;
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace webshell::gtk

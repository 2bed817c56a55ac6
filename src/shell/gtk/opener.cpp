// The opener on Linux: GIO's default handlers, and the desktop's file
// manager over D-Bus (org.freedesktop.FileManager1) for folders and
// revealed items.

#include "webshell/opener.hpp"

#include <gio/gio.h>

#include <cerrno>
#include <cstring>

#include "gobject_ptr.hpp"

namespace webshell {
namespace {

using gtk::adopt_gobject;
using gtk::GErrorPtr;
using gtk::GObjectPtr;

// GIO's failure as the system's I/O error text, like every other failure
// of the opener.
std::string io_text_of(const GErrorPtr& error) {
  int code = EIO;
  if (error && error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NOT_FOUND: code = ENOENT; break;
      case G_IO_ERROR_NOT_SUPPORTED: code = EOPNOTSUPP; break;
      case G_IO_ERROR_PERMISSION_DENIED: code = EACCES; break;
      case G_IO_ERROR_INVALID_ARGUMENT: code = EINVAL; break;
      default: break;
    }
  }
  return io_error_text(code);
}

// Asks the file manager to show |uri|: ShowItems selects an item in its
// folder, ShowFolders opens a folder. False when no file manager answers.
bool file_manager(const char* method, const std::string& uri) {
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus =
      adopt_gobject(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return false;
  const char* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", method, g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, error.out());
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

Result<void> launch_default(const std::string& uri) {
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out()))
    return make_error(io_text_of(error));
  return {};
}

}  // namespace

Result<void> open_uri(const std::string& uri) { return launch_default(uri); }

Result<void> open_path(const std::string& path) {
  GObjectPtr<GFile> file = adopt_gobject(g_file_new_for_path(path.c_str()));
  if (!g_file_query_exists(file.get(), nullptr)) return make_error(io_error_text(ENOENT));
  gtk::GUniquePtr<char> uri(g_file_get_uri(file.get()));
  if (g_file_query_file_type(file.get(), G_FILE_QUERY_INFO_NONE, nullptr) ==
          G_FILE_TYPE_DIRECTORY &&
      file_manager("ShowFolders", uri.get()))
    return {};
  return launch_default(uri.get());
}

Result<void> reveal_item_in_dir(const std::string& path) {
  GObjectPtr<GFile> file = adopt_gobject(g_file_new_for_path(path.c_str()));
  if (!g_file_query_exists(file.get(), nullptr)) return make_error(io_error_text(ENOENT));
  gtk::GUniquePtr<char> uri(g_file_get_uri(file.get()));
  if (file_manager("ShowItems", uri.get())) return {};
  GObjectPtr<GFile> parent = adopt_gobject(g_file_get_parent(file.get()));
  gtk::GUniquePtr<char> folder(g_file_get_uri(parent ? parent.get() : file.get()));
  return launch_default(folder.get());
}

}  // namespace webshell

// Opening on Linux: folders through the file manager, everything else with
// its default handler; programs and launchers refused.
#include <gio/gio.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "external_checks.hpp"
#include "webshell/io_error.hpp"
#include "webshell/opener.hpp"

namespace veltora {
namespace {

// What the default handler hands to a program runner (Wine registers for
// Windows programs, a Java runtime for archives) or runs itself.
constexpr std::array<const char*, 10> kProgramTypes = {
    "application/x-executable",   "application/x-pie-executable",    "application/x-sharedlib",
    "application/x-desktop",      "application/x-ms-dos-executable", "application/x-msdownload",
    "application/x-msi",          "application/x-ms-shortcut",       "application/vnd.appimage",
    "application/x-java-archive",
};

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

bool ends_with_desktop(const std::string& path) {
  return path.size() >= 8 && path.compare(path.size() - 8, 8, ".desktop") == 0;
}

// The type the default handler chooses by: GIO's own query, from the name
// and, when the name leaves it open, from the first bytes.
bool has_program_type(const std::string& path) {
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<GFileInfo, GObjectUnref> info(
      g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                        nullptr, nullptr));
  const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
  if (!type) return false;
  for (const char* program : kProgramTypes)
    if (g_content_type_equals(type, program)) return true;
  return false;
}

}  // namespace

bool is_launcher(const std::string& target) {
  struct stat st {};
  // Without a ":" it can only be a path, existing or not.
  if (::stat(target.c_str(), &st) != 0)
    return target.find(':') == std::string::npos && ends_with_desktop(target);
  if (ends_with_desktop(target) || has_program_type(target)) return true;
  if (!S_ISREG(st.st_mode) || !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return false;
  // An executable file that the system would run: an ELF binary or a script.
  char head[4] = {};
  std::FILE* f = std::fopen(target.c_str(), "rb");
  if (!f) return true;  // unreadable yet executable: not worth the risk
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return (n >= 4 && std::memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0) ||
         (n >= 2 && head[0] == '#' && head[1] == '!');
}

webshell::Result<void> open_external_target(const std::string& target) {
  if (is_launcher(target)) return webshell::make_error(kRefusedFileType);
  struct stat st {};
  // Folders go to the file manager.
  if (::stat(target.c_str(), &st) == 0) return webshell::open_path(target);
  const int stat_error = errno;
  // Not a path: an address for its scheme's handler; without a ":" it could
  // only have been a path, so the missing file is the answer.
  if (target.find(':') == std::string::npos)
    return webshell::make_error(webshell::io_error_text(stat_error));
  return webshell::open_uri(target);
}

}  // namespace veltora

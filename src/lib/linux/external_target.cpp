// Opening on Linux: folders through the file manager, everything else with
// its default handler; programs and launchers refused.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "external_checks.hpp"
#include "webshell/io_error.hpp"
#include "webshell/opener.hpp"

namespace veltora {

bool is_launcher(const std::string& path) {
  if (path.size() >= 8 && path.compare(path.size() - 8, 8, ".desktop") == 0) return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return false;
  // An executable file that the system would run: an ELF binary or a script.
  char head[4] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return true;  // unreadable yet executable: not worth the risk
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) ||
         (n >= 2 && head[0] == '#' && head[1] == '!');
}

webshell::Result<void> open_external_target(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (is_launcher(target)) return webshell::make_error(kRefusedFileType);
    return webshell::open_path(target);  // folders go to the file manager
  }
  const int stat_error = errno;
  // Not a path: an address for its scheme's handler; without a ":" it could
  // only have been a path, so the missing file is the answer.
  if (target.find(':') == std::string::npos) {
    if (target.size() >= 8 && target.compare(target.size() - 8, 8, ".desktop") == 0)
      return webshell::make_error(kRefusedFileType);
    return webshell::make_error(webshell::io_error_text(stat_error));
  }
  return webshell::open_uri(target);
}

}  // namespace veltora

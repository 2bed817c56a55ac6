/*
 * Pure string rules for POSIX paths that never touch the file system. normalize and join always
 * return a path, "." when nothing is left. basename, dirname and extname refuse the inputs that
 * have no such part.
 */
#include "webshell/path_rules.hpp"

namespace webshell::paths {

bool is_absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string normalize(const std::string& path) {
  const bool absolute = is_absolute(path);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(start, i - start);
      start = i + 1;
      if (part.empty() || part == ".") continue;
      // Absolute paths drop ".." at the root, while relative ones keep leading "..". So "/a/../.."
      // gives "/", and "../a/../.." gives "../..".
      if (part == "..") {
        if (!parts.empty() && parts.back() != "..")
          parts.pop_back();
        else if (!absolute)
          parts.push_back(part);
        continue;
      }
      parts.push_back(part);
    }
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    // An absolute part replaces everything joined so far, so {"a", "/b", "c"} gives "/b/c".
    if (is_absolute(p))
      out = p;
    else
      out = out.empty() ? p : (out.back() == '/' ? out + p : out + "/" + p);
  }
  return out.empty() ? "." : out;
}

Result<std::string> basename(const std::string& path, const std::optional<std::string>& ext) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.find_last_of('/');
  std::string base = trimmed.substr(slash == std::string::npos ? 0 : slash + 1);
  // Trimming stops at one char, so "/" stays "/" and is refused. So is "..", while "." passes.
  if (base.empty() || base == "/" || base == "..") return make_error("Couldn't get the basename");
  // The suffix is stripped only when something is left before it: "file.txt" with ".txt" gives
  // "file", but ".txt" stays whole.
  if (ext && !ext->empty() && base.size() > ext->size() &&
      base.compare(base.size() - ext->size(), ext->size(), *ext) == 0)
    base.resize(base.size() - ext->size());
  return base;
}

Result<std::string> dirname(const std::string& path) {
  if (path.empty() || path == "/") return make_error("Couldn't get the parent directory");
  // Read as a C string, up to a NUL a page may have put inside.
  const std::string_view file(path.c_str());
  size_t base = file.rfind('/');
  // "a" has no slash, so its parent is ".".
  if (base == std::string_view::npos) return std::string(".");
  while (base > 0 && file[base] == '/') --base;
  return std::string(file.substr(0, base + 1));
}

Result<std::string> extname(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = base.find_last_of('.');
  // A leading dot (".bashrc"), a trailing dot ("a.") and no dot are refused. "a.tar.gz" gives
  // "gz", and a path ending in "/" has an empty last part and is refused.
  if (dot == std::string::npos || dot == 0 || dot + 1 == base.size())
    return make_error("Couldn't get the extension of the file");
  return base.substr(dot + 1);
}

}  // namespace webshell::paths

// The path area's rules on POSIX paths, as pages see them. Pure functions,
// callable on any thread; nothing here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/result.hpp"

namespace webshell::paths {

bool is_absolute(std::string_view path);

// Drops empty and "." parts and folds ".." into its parent; ".." above the
// root of an absolute path stays at the root. An empty result is ".".
std::string normalize(const std::string& path);

// Joins |parts| with "/", an absolute part starting again; empty parts are
// skipped. Nothing joined is ".".
std::string join(const std::vector<std::string>& parts);

// The last part, trailing slashes ignored, without |ext| when it ends so.
Result<std::string> basename(const std::string& path, const std::optional<std::string>& ext);

// Everything before the last part, as GLib's g_path_get_dirname has it.
Result<std::string> dirname(const std::string& path);

// The last part's extension, without the dot.
Result<std::string> extname(const std::string& path);

}  // namespace webshell::paths

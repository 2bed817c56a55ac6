// What open_external refuses, and how it opens what it lets through.
#pragma once

#include <string>
#include <string_view>

#include "webshell/result.hpp"

namespace veltora {

inline constexpr char kRefusedFileType[] = "type de fichier non autorisé";

// The trimmed text when it passes the checks (empty, denied scheme,
// invalid scheme characters), else the refusal text.
webshell::Result<std::string> check_external(std::string_view url);

// Whether a path names a program or a launcher (platform rule).
bool is_launcher(const std::string& path);

// Opens the checked text: a folder in the file manager, anything else with
// its default handler; programs and launchers refused. Platform part.
webshell::Result<void> open_external_target(const std::string& target);

}  // namespace veltora

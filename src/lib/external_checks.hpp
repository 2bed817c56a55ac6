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

// Whether open_external_target refuses |target| as a program or a
// launcher (platform rule): on Windows a target naming a file (a path, a
// file: address or an existing file) whose name ends like a program; on
// Linux an existing file that the default handler would run, and a
// missing path to a .desktop entry. Never an address of another scheme.
bool is_launcher(const std::string& target);

// Opens the checked text: a folder in the file manager, anything else with
// its default handler; programs and launchers refused. Platform part.
webshell::Result<void> open_external_target(const std::string& target);

}  // namespace veltora

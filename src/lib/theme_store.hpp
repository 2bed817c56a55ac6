// The widget theme, kept as one JSON text in a file of its own.
#pragma once

#include <string>
#include <string_view>

#include "command_router.hpp"

namespace veltora {

inline constexpr std::string_view kDefaultTheme =
    R"({"shape":"helm","accent":"#F07840","theme":"light"})";
inline constexpr char kThemeChangeEvent[] = "borvak-theme-change";

// <roaming folder or ".">/borvak/theme.json, worked out anew on every call.
std::string theme_file_path();

webshell::Result<nlohmann::json> save_theme(const CommandCall& call);
webshell::Result<nlohmann::json> load_theme(const CommandCall& call);

}  // namespace veltora

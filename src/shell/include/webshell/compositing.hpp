// Whether the web views composite their layers with GL, decided once at
// start from what the machine offers, without loading any GL library.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace webshell {

enum class Compositing {
  EngineDefault,  // the web engine decides; it accelerates where it can
  Off,            // no accelerated compositing
};

// From the names in the DRM device folder: without a render node the only
// GL is a software rasterizer, which costs memory and processor time for
// layers drawn no faster than without it.
Compositing compositing_for(const std::vector<std::string>& dri_names);

// The same from the folder itself; a folder that is missing or cannot be
// read holds no render node.
Compositing compositing_for_folder(const std::filesystem::path& dri_folder);

}  // namespace webshell

// Whether the web views composite their layers with GL, decided once at
// start from what the machine offers, without loading any GL library.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace webshell {

enum class Compositing {
  EngineDefault,  // the web engine decides; it accelerates where it can
  Off,            // no accelerated compositing
};

// From the names in the DRM device folder and |driver_answers|, asked of
// each render node's name: without a render node that this process can
// open and a driver answers for (a bare node in a private mount namespace,
// one the user may not open), the only GL is a software rasterizer, which
// costs memory and processor time for layers drawn no faster than without
// it. Any thread.
Compositing compositing_for(const std::vector<std::string>& dri_names,
                            const std::function<bool(const std::string&)>& driver_answers);

// Whether the device at |node| opens and its driver answers a version
// query: one open and one ioctl, no GL library loaded.
bool render_node_answers(const std::filesystem::path& node);

// The same from the folder itself, each render node asked with
// render_node_answers; a folder that is missing or cannot be read holds no
// render node.
Compositing compositing_for_folder(const std::filesystem::path& dri_folder);

}  // namespace webshell

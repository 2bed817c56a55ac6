#include "webshell/compositing.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace webshell {

namespace {

// The kernel names render nodes "renderD" and the minor number.
bool is_render_node(std::string_view name) {
  constexpr std::string_view kPrefix = "renderD";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  name.remove_prefix(kPrefix.size());
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Compositing compositing_for(const std::vector<std::string>& dri_names) {
  bool gpu = std::any_of(dri_names.begin(), dri_names.end(),
                         [](const std::string& n) { return is_render_node(n); });
  return gpu ? Compositing::EngineDefault : Compositing::Off;
}

Compositing compositing_for_folder(const std::filesystem::path& dri_folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(dri_folder, error), end;
  for (; !error && it != end; it.increment(error)) names.push_back(it->path().filename().string());
  return compositing_for(names);
}

}  // namespace webshell

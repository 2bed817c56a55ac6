#include "webshell/compositing.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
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

// The kernel's DRM_IOCTL_VERSION (include/uapi/drm/drm.h), a stable ABI:
// declared here so that no DRM or GL library is needed to ask it.
struct DrmVersion {
  int version_major;
  int version_minor;
  int version_patchlevel;
  size_t name_len;
  char* name;
  size_t date_len;
  char* date;
  size_t desc_len;
  char* desc;
};
constexpr unsigned long kDrmIoctlVersion = _IOWR('d', 0x00, DrmVersion);

}  // namespace

Compositing compositing_for(const std::vector<std::string>& dri_names,
                            const std::function<bool(const std::string&)>& driver_answers) {
  bool gpu = std::any_of(dri_names.begin(), dri_names.end(), [&](const std::string& n) {
    return is_render_node(n) && driver_answers(n);
  });
  return gpu ? Compositing::EngineDefault : Compositing::Off;
}

bool render_node_answers(const std::filesystem::path& node) {
  const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  // Lengths of zero: the driver only says who it is, and copies no text.
  DrmVersion version{};
  const bool answers = ioctl(fd, kDrmIoctlVersion, &version) == 0;
  close(fd);
  return answers;
}

Compositing compositing_for_folder(const std::filesystem::path& dri_folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(dri_folder, error), end;
  for (; !error && it != end; it.increment(error)) names.push_back(it->path().filename().string());
  return compositing_for(
      names, [&](const std::string& name) { return render_node_answers(dri_folder / name); });
}

}  // namespace webshell

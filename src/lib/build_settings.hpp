// The build settings of this executable (CMake cache variables and the
// test-build hooks), defined in a generated source per executable.
#pragma once

#include <string_view>

namespace veltora {

struct BuildSettings {
  std::string_view service_origin;
  std::string_view shell_widget_page;
  std::string_view gateway_url;
  std::string_view gateway_api_key;
  bool deb_package;  // the executable a Debian package carries
  // Test builds only.
  bool test_no_window_icon;
  bool test_bad_tray_png;
  bool test_fail_context;
  bool test_mock_capture;  // WebKit's fake capture devices
  bool test_engine_compositing;  // WebKit's default compositing on any machine
};

extern const BuildSettings kBuildSettings;

}  // namespace veltora

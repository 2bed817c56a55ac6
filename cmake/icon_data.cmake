# Writes the C++ source of the icons' bytes (cmake -P): WINDOW_ICON, the
# default window icon as raw 32 x 32 RGBA pixels; TRAY, the notification-area
# PNG file; OUTPUT, the source to write.
file(SIZE "${WINDOW_ICON}" window_icon_size)
if(NOT window_icon_size EQUAL 4096)
  message(FATAL_ERROR "${WINDOW_ICON}: ${window_icon_size} bytes, not 32 x 32 RGBA")
endif()

# The bytes of |file| as the body of a C++ array, 16 a line.
function(byte_lines out file)
  file(READ "${file}" hex HEX)
  string(REPEAT "[0-9a-f]" 32 sixteen)
  string(REGEX REPLACE "(${sixteen})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" " 0x\\1," hex "${hex}")
  string(REGEX REPLACE "\n$" "" hex "${hex}")
  string(REPLACE "\n" "\n   " hex "${hex}")
  set(${out} "   ${hex}" PARENT_SCOPE)
endfunction()

byte_lines(window_icon "${WINDOW_ICON}")
byte_lines(tray "${TRAY}")
file(WRITE "${OUTPUT}" "// Generated at build time by cmake/icon_data.cmake; do not edit.
#include \"icon_data.hpp\"

namespace veltora {
namespace {

const uint8_t kWindowIconData[] = {
${window_icon}
};

const uint8_t kTrayData[] = {
${tray}
};

}  // namespace

const std::span<const uint8_t> kDefaultWindowIconRgba(kWindowIconData, sizeof kWindowIconData);
const std::span<const uint8_t> kTrayPng(kTrayData, sizeof kTrayData);

}  // namespace veltora
")

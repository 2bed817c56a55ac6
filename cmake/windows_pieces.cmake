# Windows cross build (mingw-w64, tests run under Wine): the pieces that need
# no web view. Each area adds its sources below; their tests are in
# tests/win32/.

# Static test executables: Wine then needs no mingw runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh")

# nlohmann_json is header-only, but the mingw sysroot has no package for it.
# Expose its folder alone: all of /usr/include would bring glibc's headers.
set(_veltora_json_dir "${CMAKE_BINARY_DIR}/nlohmann-include")
file(MAKE_DIRECTORY "${_veltora_json_dir}")
file(CREATE_LINK /usr/include/nlohmann "${_veltora_json_dir}/nlohmann" SYMBOLIC)
add_library(veltora_nlohmann_json INTERFACE)
target_include_directories(veltora_nlohmann_json SYSTEM INTERFACE "${_veltora_json_dir}")
add_library(nlohmann_json::nlohmann_json ALIAS veltora_nlohmann_json)

# OS window control: the shared rules with the Win32 desktop.
include(${CMAKE_SOURCE_DIR}/src/osctl/sources.cmake)
add_library(osctl STATIC
    ${OSCTL_PORTABLE_SOURCES}
    src/osctl/win32/text_win32.cpp
    src/osctl/win32/win32_desktop.cpp
    src/osctl/win32/windows_error_text.cpp)
veltora_warnings(osctl)
target_include_directories(osctl PUBLIC src src/shell/include)
target_link_libraries(osctl PUBLIC nlohmann_json::nlohmann_json PRIVATE user32 kernel32)

# Page services' Windows pieces: the roaming folder of the theme file and
# the opener command's checks and its Windows target.
add_library(veltora_win32_services STATIC
    src/lib/win32/roaming_folder.cpp
    src/lib/win32/external_target.cpp
    src/lib/external_checks.cpp)
veltora_warnings(veltora_win32_services)
target_include_directories(veltora_win32_services PUBLIC src/lib src/shell/include)
target_link_libraries(veltora_win32_services PUBLIC osctl PRIVATE shell32 ole32)

# The HTTP relay's proxy rule with the registry settings. The relay itself
# needs libcurl, which the cross build does not have.
add_library(veltora_proxy STATIC src/lib/proxy_rule.cpp src/lib/win32/system_proxy_win32.cpp)
veltora_warnings(veltora_proxy)
target_include_directories(veltora_proxy PUBLIC src/lib)
target_link_libraries(veltora_proxy PRIVATE advapi32)

# The relay's body decoding, which needs nothing of the system.
veltora_encoding_tables(_veltora_encoding_tables)
add_library(veltora_text_decoding STATIC src/lib/text_decoding.cpp ${_veltora_encoding_tables})
veltora_warnings(veltora_text_decoding)
target_include_directories(veltora_text_decoding PUBLIC src/lib src/shell/include)

if(VELTORA_TESTS)
  add_subdirectory(tests/win32)
endif()

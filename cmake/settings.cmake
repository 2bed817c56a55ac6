# Build settings. None of them is a secret kept in the repository.
set(VELTORA_SERVICE_ORIGIN "https://app.veltora.example" CACHE STRING
    "Service origin (scheme, host, port)")
set(VELTORA_SHELL_WIDGET_PAGE "orrabot-shell.html" CACHE STRING
    "File name of the service's widget page under /assets/borvak/")
set(VELTORA_GATEWAY_URL "http://127.0.0.1:8090" CACHE STRING
    "Gateway address of the embedded widget page")
set(VELTORA_GATEWAY_API_KEY "" CACHE STRING
    "API key of the embedded widget page: empty or 48 lower-case hex digits")

if(NOT VELTORA_GATEWAY_API_KEY STREQUAL ""
   AND NOT VELTORA_GATEWAY_API_KEY MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VELTORA_GATEWAY_API_KEY must be empty or 48 lower-case hexadecimal digits")
endif()
string(LENGTH "${VELTORA_GATEWAY_API_KEY}" _veltora_key_len)
if(NOT _veltora_key_len EQUAL 0 AND NOT _veltora_key_len EQUAL 48)
  message(FATAL_ERROR "VELTORA_GATEWAY_API_KEY must be empty or 48 lower-case hexadecimal digits")
endif()

# Test builds only: hooks that reach branches a normal build never takes.
option(VELTORA_TEST_NO_WINDOW_ICON "Test build: no default window icon" OFF)
option(VELTORA_TEST_BAD_TRAY_PNG "Test build: built-in tray image undecodable" OFF)
option(VELTORA_TEST_FAIL_CONTEXT "Test build: the context builder fails" OFF)

foreach(_opt VELTORA_TEST_NO_WINDOW_ICON VELTORA_TEST_BAD_TRAY_PNG VELTORA_TEST_FAIL_CONTEXT)
  if(${_opt})
    set(${_opt}_BOOL true)
  else()
    set(${_opt}_BOOL false)
  endif()
endforeach()

set(VELTORA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/config/build_settings.hpp.in"
               "${VELTORA_GENERATED_DIR}/build_settings.hpp" @ONLY)

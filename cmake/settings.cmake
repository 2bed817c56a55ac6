# Build settings. None of them is a secret kept in the repository.
set(VELTORA_SERVICE_ORIGIN "https://app.veltora.example" CACHE STRING
    "Service origin (scheme, host, port)")
set(VELTORA_SHELL_WIDGET_PAGE "orrabot-shell.html" CACHE STRING
    "File name of the service's widget page under /assets/borvak/")
set(VELTORA_GATEWAY_URL "http://127.0.0.1:8090" CACHE STRING
    "Gateway address of the embedded widget page")
set(VELTORA_GATEWAY_API_KEY "" CACHE STRING
    "API key of the embedded widget page: empty or 48 lower-case hex digits")
# scripts/package.sh turns it on: app|bundle_type then answers "deb".
option(VELTORA_DEB_PACKAGE "The executable is the one a Debian package carries" OFF)

string(LENGTH "${VELTORA_GATEWAY_API_KEY}" _veltora_key_len)
if(NOT _veltora_key_len EQUAL 0 AND
   (NOT _veltora_key_len EQUAL 48 OR NOT VELTORA_GATEWAY_API_KEY MATCHES "^[0-9a-f]+$"))
  message(FATAL_ERROR
    "VELTORA_GATEWAY_API_KEY must be empty or 48 lower-case hexadecimal digits")
endif()

# Writes the settings source of one executable. Extra arguments override
# settings (ORIGIN value, DEB_PACKAGE) or switch on test hooks
# (NO_WINDOW_ICON, BAD_TRAY_PNG, FAIL_CONTEXT, MOCK_CAPTURE) or WebKit's own
# compositing whatever the machine (ENGINE_COMPOSITING): test and bench
# builds only.
function(veltora_settings_source out)
  cmake_parse_arguments(S
    "DEB_PACKAGE;NO_WINDOW_ICON;BAD_TRAY_PNG;FAIL_CONTEXT;MOCK_CAPTURE;ENGINE_COMPOSITING"
    "ORIGIN;NAME" "" ${ARGN})
  set(VELTORA_SERVICE_ORIGIN "${VELTORA_SERVICE_ORIGIN}")
  if(DEFINED S_ORIGIN)
    set(VELTORA_SERVICE_ORIGIN "${S_ORIGIN}")
  endif()
  if(VELTORA_DEB_PACKAGE OR S_DEB_PACKAGE)
    set(DEB_PACKAGE true)
  else()
    set(DEB_PACKAGE false)
  endif()
  foreach(hook NO_WINDOW_ICON BAD_TRAY_PNG FAIL_CONTEXT MOCK_CAPTURE ENGINE_COMPOSITING)
    if(S_${hook})
      set(TEST_${hook} true)
    else()
      set(TEST_${hook} false)
    endif()
  endforeach()
  if(NOT S_NAME)
    set(S_NAME main)
  endif()
  set(file "${CMAKE_BINARY_DIR}/generated/${S_NAME}/build_settings.cpp")
  configure_file("${CMAKE_SOURCE_DIR}/config/build_settings.cpp.in" "${file}" @ONLY)
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

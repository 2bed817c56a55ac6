# The embedded front end. asset_embedder, built for this machine, fills the
# build settings into the dist/ pages and the joined widget script,
# compresses them with Brotli and hashes their scripts into a generated C++
# table. Each executable gets a table of its own, because its service
# origin is its own.
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)

add_library(asset_embedder_rules STATIC ${CMAKE_SOURCE_DIR}/tools/asset_embedder/embedder.cpp)
veltora_warnings(asset_embedder_rules)
target_include_directories(asset_embedder_rules PUBLIC
  ${CMAKE_SOURCE_DIR}/tools/asset_embedder ${CMAKE_SOURCE_DIR}/src/shell/include)
target_link_libraries(asset_embedder_rules PUBLIC PkgConfig::GLIB PRIVATE PkgConfig::BROTLIENC)

add_executable(asset_embedder ${CMAKE_SOURCE_DIR}/tools/asset_embedder/main.cpp)
veltora_warnings(asset_embedder)
target_link_libraries(asset_embedder PRIVATE asset_embedder_rules)

# The widget script, joined from src/widget/ into the build folder (with
# CR LF line ends, as served).
find_program(VELTORA_NODE node REQUIRED)
file(GLOB _veltora_widget_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/widget/*.js)
set(VELTORA_WIDGET_SCRIPT ${CMAKE_BINARY_DIR}/widget/orrabot-widget.js)
add_custom_command(OUTPUT ${VELTORA_WIDGET_SCRIPT}
  COMMAND ${VELTORA_NODE} ${CMAKE_SOURCE_DIR}/src/widget/join.js ${VELTORA_WIDGET_SCRIPT}
  DEPENDS ${_veltora_widget_sources}
  COMMENT "Joining the widget script"
  VERBATIM)
add_custom_target(widget_script DEPENDS ${VELTORA_WIDGET_SCRIPT})

# The front end, in table order (served path=file), and the script whose
# hash every page's policy lists. dist/README.md is the contract, not an
# asset.
set(VELTORA_DIST_FILES
  /widget.html=${CMAKE_SOURCE_DIR}/dist/widget.html
  /orrabot-widget.js=${VELTORA_WIDGET_SCRIPT}
  /index.html=${CMAKE_SOURCE_DIR}/dist/index.html)
set(VELTORA_GLOBAL_SCRIPTS /orrabot-widget.js)

# Writes the asset table source of one executable into ${out}. ORIGIN
# overrides the service origin, as for veltora_settings_source; EXTRA_DIST
# adds the files of a folder (test builds only). Other arguments are
# ignored, so an executable's whole argument list may be passed.
function(veltora_assets_source out)
  cmake_parse_arguments(A "" "NAME;ORIGIN;EXTRA_DIST" "" ${ARGN})
  set(origin "${VELTORA_SERVICE_ORIGIN}")
  if(DEFINED A_ORIGIN)
    set(origin "${A_ORIGIN}")
  endif()
  set(gateway_url "${VELTORA_GATEWAY_URL}")
  set(gateway_api_key "${VELTORA_GATEWAY_API_KEY}")
  foreach(value IN ITEMS "${origin}" "${gateway_url}" "${gateway_api_key}")
    if(value MATCHES "[\r\n]")
      message(FATAL_ERROR "a build setting holds a line break")
    endif()
  endforeach()

  set(dir "${CMAKE_BINARY_DIR}/generated/${A_NAME}")
  # Rewritten only when a value changes, which re-runs the embedder.
  set(settings "${dir}/asset_settings.txt")
  file(CONFIGURE OUTPUT "${settings}" @ONLY CONTENT [=[
VELTORA_SERVICE_ORIGIN=@origin@
VELTORA_GATEWAY_URL=@gateway_url@
VELTORA_GATEWAY_API_KEY=@gateway_api_key@
]=])

  set(files ${VELTORA_DIST_FILES})
  set(deps widget_script)
  foreach(f IN LISTS VELTORA_DIST_FILES)
    string(REGEX REPLACE "^[^=]*=" "" file "${f}")
    list(APPEND deps "${file}")
  endforeach()
  if(A_EXTRA_DIST)
    file(GLOB_RECURSE extra CONFIGURE_DEPENDS RELATIVE "${A_EXTRA_DIST}" "${A_EXTRA_DIST}/*")
    foreach(f IN LISTS extra)
      list(APPEND files "/${f}=${A_EXTRA_DIST}/${f}")
      list(APPEND deps "${A_EXTRA_DIST}/${f}")
    endforeach()
  endif()
  set(globals)
  foreach(g IN LISTS VELTORA_GLOBAL_SCRIPTS)
    list(APPEND globals --global "${g}")
  endforeach()

  set(source "${dir}/embedded_assets.cpp")
  add_custom_command(OUTPUT "${source}"
    COMMAND asset_embedder --settings "${settings}" --output "${source}" ${globals} ${files}
    DEPENDS asset_embedder "${settings}" ${deps}
    COMMENT "Embedding the front end of ${A_NAME}"
    VERBATIM)
  set(${out} "${source}" PARENT_SCOPE)
endfunction()

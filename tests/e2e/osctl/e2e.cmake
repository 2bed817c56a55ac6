# OS window control end to end: the X11 desktop on Xvfb with openbox, against
# windows of a small X client started by the tests. Included from
# src/osctl/CMakeLists.txt; VELTORA_REPO_DIR is set there.
set(_osctl_e2e_dir ${VELTORA_REPO_DIR}/tests/e2e/osctl)

add_executable(osctl_x11_window_helper ${_osctl_e2e_dir}/window_helper.cpp)
veltora_warnings(osctl_x11_window_helper)
target_link_libraries(osctl_x11_window_helper PRIVATE PkgConfig::X11 nlohmann_json::nlohmann_json)

add_executable(osctl_x11_e2e ${_osctl_e2e_dir}/x11_desktop_test.cpp)
veltora_warnings(osctl_x11_e2e)
target_link_libraries(osctl_x11_e2e PRIVATE osctl PkgConfig::X11 nlohmann_json::nlohmann_json
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(osctl_x11_e2e PRIVATE
    OSCTL_WINDOW_HELPER="$<TARGET_FILE:osctl_x11_window_helper>")
add_dependencies(osctl_x11_e2e osctl_x11_window_helper)

# One display and window manager per group of cases; the groups share no
# state but run one at a time, as each starts its own Xvfb.
# Monitors runs on a screen of two RandR monitors side by side, the primary
# one on the right.
set(_osctl_display_Monitors
    --screen 3840x1080
    --monitor "side 1920/508x1080/286+0+0 none"
    --monitor "*main 1920/508x1080/286+1920+0 screen")
foreach(_group Rules Listing FrontWindowTest Focus Placing Desktops Monitors)
  add_test(NAME osctl_e2e_${_group}
           COMMAND ${VELTORA_REPO_DIR}/tests/e2e/run-under-x.sh ${_osctl_display_${_group}}
                   $<TARGET_FILE:osctl_x11_e2e> --gtest_filter=${_group}.*)
  set_tests_properties(osctl_e2e_${_group} PROPERTIES
      LABELS e2e TIMEOUT 600 RESOURCE_LOCK x_display)
endforeach()

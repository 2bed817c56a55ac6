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
foreach(_group Listing FrontWindowTest Focus Placing)
  add_test(NAME osctl_e2e_${_group}
           COMMAND ${VELTORA_REPO_DIR}/tests/e2e/run-under-x.sh $<TARGET_FILE:osctl_x11_e2e>
                   --gtest_filter=${_group}.*)
  set_tests_properties(osctl_e2e_${_group} PROPERTIES
      LABELS e2e TIMEOUT 600 RESOURCE_LOCK x_display)
endforeach()

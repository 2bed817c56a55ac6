# The sources written once for every platform; each build adds one desktop
# and one case-mapping source to them.
set(OSCTL_PORTABLE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/identity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/placement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text.cpp)

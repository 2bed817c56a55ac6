# Installs like a desktop program: `cmake --install BUILD --prefix P` puts the
# executable in P/bin, the web-process module under P/lib/veltora, and the
# desktop entry, the hicolor icons, the AppStream metainfo and the package's
# documents and manual page under P/share.
set(_veltora_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(_veltora_packaged ${CMAKE_BINARY_DIR}/packaging)

# The changelog's latest entry is this version's: its date is the release
# date the metainfo gives.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_veltora_packaging}/changelog)
file(STRINGS ${_veltora_packaging}/changelog _veltora_changelog)
list(GET _veltora_changelog 0 _veltora_entry)
if(NOT _veltora_entry MATCHES "^veltora \\(${VELTORA_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the latest entry is not version ${VELTORA_VERSION}")
endif()
set(_veltora_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(VELTORA_RELEASE_DATE)
foreach(_line IN LISTS _veltora_changelog)
  if(_line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    list(FIND _veltora_months ${CMAKE_MATCH_2} _month)
    math(EXPR _month "${_month} + 1")
    math(EXPR _date "${CMAKE_MATCH_3} * 10000 + ${_month} * 100 + ${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^(....)(..)(..)$" "\\1-\\2-\\3" VELTORA_RELEASE_DATE "${_date}")
    break()
  endif()
endforeach()
if(NOT VELTORA_RELEASE_DATE OR _month EQUAL 0)
  message(FATAL_ERROR "packaging/changelog: no date in the latest entry's trailer")
endif()

# GTK names the windows' class after the executable, first letter upper-case;
# a panel groups the windows under the entry through it.
set(VELTORA_WM_CLASS Veltora)

configure_file(${_veltora_packaging}/desktop-entry.desktop.in
               ${_veltora_packaged}/${VELTORA_IDENTIFIER}.desktop @ONLY)
configure_file(${_veltora_packaging}/metainfo.xml.in
               ${_veltora_packaged}/${VELTORA_IDENTIFIER}.metainfo.xml @ONLY)
find_program(VELTORA_GZIP gzip REQUIRED)
set(_veltora_documents)
foreach(doc IN ITEMS changelog veltora.1)
  add_custom_command(OUTPUT ${_veltora_packaged}/${doc}.gz
    COMMAND ${VELTORA_GZIP} -9 -n -c ${_veltora_packaging}/${doc} > ${_veltora_packaged}/${doc}.gz
    DEPENDS ${_veltora_packaging}/${doc}
    VERBATIM)
  list(APPEND _veltora_documents ${_veltora_packaged}/${doc}.gz)
endforeach()
add_custom_target(package_documents ALL DEPENDS ${_veltora_documents})

# Installs the executable of |target| as bin/veltora with everything that
# goes with it, in the install component COMPONENT when given; a component
# that is EXCLUDE_FROM_ALL installs only when asked for by name.
function(veltora_install target)
  cmake_parse_arguments(I "EXCLUDE_FROM_ALL" "COMPONENT" "" ${ARGN})
  set(opts)
  if(I_COMPONENT)
    list(APPEND opts COMPONENT ${I_COMPONENT})
  endif()
  if(I_EXCLUDE_FROM_ALL)
    list(APPEND opts EXCLUDE_FROM_ALL)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${VELTORA_INSTALL_BINDIR} ${opts})
  # A loaded module, not a program: no execute bit.
  install(TARGETS webshell_extension LIBRARY DESTINATION ${VELTORA_INSTALL_MODULEDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${opts})
  install(FILES ${_veltora_packaged}/${VELTORA_IDENTIFIER}.desktop
          DESTINATION share/applications ${opts})
  install(FILES ${_veltora_packaged}/${VELTORA_IDENTIFIER}.metainfo.xml
          DESTINATION share/metainfo ${opts})
  foreach(icon IN ITEMS "32x32;32x32" "128x128;128x128" "128x128@2x;256x256")
    list(GET icon 0 file)
    list(GET icon 1 size)
    install(FILES ${CMAKE_SOURCE_DIR}/icons/${file}.png
            DESTINATION share/icons/hicolor/${size}/apps RENAME ${VELTORA_IDENTIFIER}.png ${opts})
  endforeach()
  install(FILES ${_veltora_packaging}/copyright ${_veltora_packaged}/changelog.gz
          DESTINATION share/doc/veltora ${opts})
  install(FILES ${_veltora_packaged}/veltora.1.gz DESTINATION share/man/man1 ${opts})
endfunction()

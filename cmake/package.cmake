# The Debian package, made by CPack from the install rules
# (scripts/package.sh). Its run-time dependencies are computed from the
# binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Borvak IA <paquets@veltora.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package information's own description, as the program carries it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Borvak ERP — Native desktop app")
# Lines of at most 80 characters; CPack indents them for the control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Veltora opens the desk of the Borvak business-management service in a"
  "window of its own and keeps the Orrabot assistant at hand: a small window"
  "that stays above the others, and an icon in the notification area whose"
  "menu opens the assistant, shows or hides it, and quits."
  "Pages of the service reach the machine only through the program's own"
  "commands: an HTTP relay, the widget's theme, window placement. The"
  "program's texts are in French.")
include(CPack)

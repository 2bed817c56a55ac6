# The program's name, version and identifier, read from its compiled-in
# configuration so that the project, the installed files and the package
# never state them a second time. Included before project().
set(_veltora_identity_header ${CMAKE_CURRENT_LIST_DIR}/../src/lib/app_context.hpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_veltora_identity_header})
file(STRINGS ${_veltora_identity_header} _veltora_identity
     REGEX "^inline constexpr std::string_view k(ProductName|Version|Identifier) = \"[^\"]+\";$")
foreach(_line IN LISTS _veltora_identity)
  string(REGEX MATCH "k([A-Za-z]+) = \"([^\"]+)\"" _ "${_line}")
  set(_veltora_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(NOT _veltora_ProductName OR NOT _veltora_Version OR NOT _veltora_Identifier)
  message(FATAL_ERROR "${_veltora_identity_header}: kProductName, kVersion or kIdentifier not found")
endif()
set(VELTORA_PRODUCT_NAME "${_veltora_ProductName}")
set(VELTORA_VERSION "${_veltora_Version}")
set(VELTORA_IDENTIFIER "${_veltora_Identifier}")

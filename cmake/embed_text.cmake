# Writes a header holding a text file as a C++ string constant, read at
# configure time (the file is a configure dependency, so edits re-run it).
function(veltora_embed_text out_header namespace name file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(READ "${file}" content)
  string(FIND "${content}" ")embed\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw-string delimiter")
  endif()
  file(WRITE "${out_header}.tmp"
       "// Generated from ${file}; do not edit.\n#pragma once\n\nnamespace ${namespace} {\n\n"
       "inline constexpr char ${name}[] = R\"embed(${content})embed\";\n\n}  // namespace ${namespace}\n")
  file(COPY_FILE "${out_header}.tmp" "${out_header}" ONLY_IF_DIFFERENT)
endfunction()

# The legacy decoders' index tables as C++ source. Included, it defines
# veltora_encoding_tables(out), which adds the build rule that writes the
# source into the build folder and sets |out| to its path. Run as a script
# (cmake -P) by that rule: INDEX_DIR, the folder of index files
# (src/lib/encoding_indexes); OUTPUT, the source to write. Each NAME.cp.js
# (or .cp.json) holds one index as an array of code points by pointer, 0
# where the index has none; gb18030.ranges.js holds [pointer, code point]
# pairs. Runs offline, on the build machine also in a cross build.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(_veltora_encoding_tables_script ${CMAKE_CURRENT_LIST_FILE})
  function(veltora_encoding_tables out)
    set(dir ${CMAKE_SOURCE_DIR}/src/lib/encoding_indexes)
    file(GLOB indexes CONFIGURE_DEPENDS ${dir}/*.js ${dir}/*.json)
    set(source ${CMAKE_BINARY_DIR}/generated/encoding_tables.cpp)
    add_custom_command(OUTPUT ${source}
      COMMAND ${CMAKE_COMMAND} -DINDEX_DIR=${dir} -DOUTPUT=${source}
              -P ${_veltora_encoding_tables_script}
      DEPENDS ${indexes} ${_veltora_encoding_tables_script}
      COMMENT "Making the encoding index tables"
      VERBATIM)
    set(${out} ${source} PARENT_SCOPE)
  endfunction()
  return()
endif()

# The array literal of |file|, checked to hold nothing but numbers.
function(index_array out file)
  file(READ "${file}" text)
  string(REGEX REPLACE "^export default " "" text "${text}")
  string(STRIP "${text}" text)
  if(NOT text MATCHES "^\\[[][0-9, \n]*\\]$")
    message(FATAL_ERROR "${file}: not an array of numbers")
  endif()
  string(REPLACE "[" "{" text "${text}")
  string(REPLACE "]" "}" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB files RELATIVE "${INDEX_DIR}" "${INDEX_DIR}/*.cp.js" "${INDEX_DIR}/*.cp.json")
list(SORT files)
set(arrays "")
set(entries "")
set(n 0)
foreach(f IN LISTS files)
  string(REGEX REPLACE "\\.cp\\.json$|\\.cp\\.js$" "" name "${f}")
  index_array(values "${INDEX_DIR}/${f}")
  string(APPEND arrays "// ${f}\nconstexpr char32_t kIndex${n}[] = ${values};\n")
  string(APPEND entries "    {\"${name}\", kIndex${n}},\n")
  math(EXPR n "${n} + 1")
endforeach()
if(n EQUAL 0)
  message(FATAL_ERROR "no index files in ${INDEX_DIR}")
endif()
index_array(ranges "${INDEX_DIR}/gb18030.ranges.js")

file(WRITE "${OUTPUT}.tmp" "// Generated at build time by cmake/encoding_tables.cmake from
// src/lib/encoding_indexes/; do not edit.
#include \"encoding_tables.hpp\"

namespace veltora::encoding_tables {
namespace {

// clang-format off
${arrays}
// gb18030.ranges.js
constexpr Range kGb18030Ranges[] = ${ranges};

constexpr NamedIndex kIndexes[] = {
${entries}};
// clang-format on

}  // namespace

std::span<const NamedIndex> indexes() { return kIndexes; }

std::span<const Range> gb18030_ranges() { return kGb18030Ranges; }

}  // namespace veltora::encoding_tables
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

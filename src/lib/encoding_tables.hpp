// The Encoding Standard's index tables, made at build time from the files
// in encoding_indexes/ (cmake/encoding_tables.cmake). Constant data: any
// thread may read them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace veltora::encoding_tables {

// One index: the code point of each pointer, 0 where the index has none.
struct NamedIndex {
  std::string_view name;  // the file's name: "jis0208", "windows-1250", ...
  std::span<const char32_t> code_points;
};

// An entry of the gb18030 ranges index, in ascending pointer order.
struct Range {
  uint32_t pointer;
  char32_t code_point;
};

std::span<const NamedIndex> indexes();
std::span<const Range> gb18030_ranges();

}  // namespace veltora::encoding_tables

// What open_external checks before it opens anything. Only the checks run:
// nothing is opened.
#include <cstdint>
#include <string>
#include <string_view>

#include "external_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto checked = veltora::check_external(text)) (void)veltora::is_launcher(*checked);
  return 0;
}

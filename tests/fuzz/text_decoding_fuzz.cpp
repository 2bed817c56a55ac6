// A Content-Type value and a body, split at the first line feed; the body
// decoded as that type says, and as the first byte's pick of labels.
#include <cstdint>
#include <string>
#include <string_view>

#include "text_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\n');
  std::string_view type = text.substr(0, cut);
  std::string body(cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1));
  (void)veltora::content_type_charset(type);
  (void)veltora::encoding_for_label(type);
  (void)veltora::decode_text(body, veltora::body_encoding(type));
  static const char* kLabels[] = {"utf-8",       "utf-16le",      "utf-16be", "windows-1252",
                                  "shift_jis",   "euc-kr",        "gb18030",  "big5",
                                  "iso-2022-jp", "x-user-defined"};
  if (size) (void)veltora::decode_text(body, kLabels[data[0] % std::size(kLabels)]);
  return 0;
}

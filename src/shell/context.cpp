#include "webshell/context.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace webshell {

std::string SemVer::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    // No leading zeros, as semantic versions require.
    if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc()) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return v;
}

std::optional<std::string> brotli_decode(std::span<const uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  out.resize(std::max<size_t>(stream.size() * 4, 256));
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  size_t written = 0;
  for (;;) {
    size_t available_out = out.size() - written;
    auto* next_out = reinterpret_cast<uint8_t*>(out.data() + written);
    BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean it is not the stored file.
      if (available_in != 0) return std::nullopt;
      out.resize(written);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // an error, or the stream ends early
  }
}

std::optional<std::string> TableAssetProvider::get(std::string_view key) const {
  for (const auto& a : table_.assets)
    if (a.key == key) return brotli_decode(a.brotli);
  return std::nullopt;
}

void TableAssetProvider::for_each(
    const std::function<void(std::string_view key, const std::string& bytes)>& visit) const {
  for (const auto& a : table_.assets) visit(a.key, brotli_decode(a.brotli).value_or(""));
}

std::vector<CspHash> TableAssetProvider::csp_hashes(std::string_view key) const {
  std::vector<CspHash> hashes(table_.global_hashes.begin(), table_.global_hashes.end());
  for (const auto& page : table_.page_hashes)
    if (page.key == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  return hashes;
}

}  // namespace webshell

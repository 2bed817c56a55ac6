/*
 * Parses strict three-part version strings, rejects configuration flags this shell cannot honour,
 * and serves the embedded asset table. Assets are stored Brotli-compressed along with their
 * decoded size. TableAssetProvider looks an asset up by key and decodes it through brotli_decode
 * on every request. It also joins the table's global content-security hashes with the hashes
 * listed for one page.
 */
#include "webshell/context.hpp"

#include <brotli/decode.h>

#include <charconv>
#include <memory>

namespace webshell {

std::string SemVer::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Accepts exactly MAJOR.MINOR.PATCH in decimal: "1.2.3" gives {1, 2, 3}, while "1.2", "1.02.3",
// "v1.2.3" and "1.2.3-rc" all give nullopt.
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    // No leading zeros, as semantic versions require.
    if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return std::nullopt;
    // from_chars reports result_out_of_range for a part above the uint64_t maximum, and the next
    // line turns that into nullopt.
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc()) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  // Text after the patch number, such as a pre-release suffix, is rejected rather than ignored.
  if (p != end) return std::nullopt;
  return v;
}

// Checks the flags in the order shown and returns the first conflict as an error; an empty result
// means the configuration fits this shell.
Result<void> check_config(const Config& config) {
  if (config.freeze_prototype)
    return make_error("this shell cannot freeze the script object prototypes of pages");
  if (!config.global_bridge) return make_error("this shell gives every page its script bridge");
  if (!config.direct_bridge)
    return make_error("this shell has no isolation frame between page and shell");
  if (config.asset_protocol) return make_error("this shell serves no local files to pages");
  return {};
}

// Decodes one complete Brotli stream into exactly size bytes in a single call, and any other
// outcome gives nullopt. With size 3 and a stream that decodes to four bytes, the output buffer
// fills before the stream ends, so the result is not SUCCESS.
std::optional<std::string> brotli_decode(std::span<const uint8_t> stream, size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  // One buffer of the known size: growing it would cost more than decoding.
  std::string out(size, '\0');
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  size_t available_out = out.size();
  auto* next_out = reinterpret_cast<uint8_t*>(out.data());
  BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                        &available_out, &next_out, nullptr);
  // A stream that ends early, runs longer or is followed by more bytes is
  // not the stored file.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0)
    return std::nullopt;
  return out;
}

// Searches linearly and the first entry whose key matches wins; a stored stream that fails to
// decode gives nullopt, just as a missing key does.
std::optional<std::string> TableAssetProvider::get(std::string_view key) const {
  for (const auto& a : table_.assets)
    if (a.key == key) return brotli_decode(a.brotli, a.size);
  return std::nullopt;
}

void TableAssetProvider::for_each(
    const std::function<void(std::string_view key, const std::string& bytes)>& visit) const {
  // Visits entries in table order, duplicates included; an entry that fails to decode is visited
  // with empty bytes.
  for (const auto& a : table_.assets) visit(a.key, brotli_decode(a.brotli, a.size).value_or(""));
}

// Global hashes come first, then those of every page entry with this key, so an unknown key still
// gets the global ones.
std::vector<CspHash> TableAssetProvider::csp_hashes(std::string_view key) const {
  std::vector<CspHash> hashes(table_.global_hashes.begin(), table_.global_hashes.end());
  for (const auto& page : table_.page_hashes)
    if (page.key == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  return hashes;
}

}  // namespace webshell

// What pages may hand in as images, and what they may hold: the formats
// told by their signatures, the size limits, the page's budget for decoded
// pixels. Decoding itself belongs to a backend. Loop thread only, as the
// budgets are.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/bytes_limits.hpp"
#include "webshell/image.hpp"
#include "webshell/op_args.hpp"
#include "webshell/page_budget.hpp"
#include "webshell/result.hpp"

namespace webshell {

// The decoded size stays bounded whatever the file claims, so that a small
// hostile file cannot exhaust memory.
inline constexpr uint32_t kMaxImageSide = 8192;
inline constexpr uint64_t kMaxImagePixels = uint64_t{4096} * 4096;
inline constexpr uint64_t kMaxImageFile = 64 * 1024 * 1024;
// What a call may carry as bytes holds every image a page may send.
static_assert(kMaxImagePixels * 4 <= kMaxByteMember && kMaxImageFile <= kMaxByteMember);
static_assert(kMaxPageImageBytes <= kMaxCallBytes);

enum class ImageFormat { Png, Jpeg };

// The format |bytes| start with; anything else is refused.
Result<ImageFormat> sniff_image(std::span<const uint8_t> bytes);

// Whether a decoder may go on with a picture of |width| x |height| as its
// header claims: within the limits, and its pixels within what |budget|
// has left.
Result<void> check_decoded_size(int64_t width, int64_t height, const Budget& budget);

// The bytes of an image file, at most kMaxImageFile of them; only regular
// files, as a device or a pipe could be read forever. Blocks on the file.
Result<std::vector<uint8_t>> read_image_file(const std::string& path);

// The bytes of a file as a page sends them: a JSON array of 0 to 255, or
// the bytes themselves (a binary value) when the page's bridge sent them so.
Result<std::vector<uint8_t>> bytes_value(const OpArgs& args, const char* key,
                                         const nlohmann::json& value);

// Raw pixels as a page sends them, {rgba, width, height}, rows from the
// top; refused when the pixels would not fit in |budget|.
Result<Image> rgba_value(const OpArgs& args, const nlohmann::json& value, const char* key,
                         const Budget& budget);
// The same, with bytes the bridge sent as bytes moved out of |value|
// rather than copied.
Result<Image> take_rgba_value(const OpArgs& args, nlohmann::json& value, const char* key,
                              const Budget& budget);

// An image a page made. It counts against the page's image budget for as
// long as anything holds it (a resource id, a menu item, an icon), also
// after the page has gone: the image keeps only a weak reference to the
// budget.
Result<std::shared_ptr<const Image>> page_image(const std::shared_ptr<PageBudget>& budget,
                                                Result<Image> image);

// An answer of an image's pixels on its way to the page, which gets them
// as an array of numbers: that counts as long as its JSON text against the
// page's image budget from the call's acceptance until the answer has been
// delivered or dropped (this goes), so that answers made at once cannot
// together exceed it.
struct RgbaAnswer {
  RgbaAnswer(std::shared_ptr<const Image> i, std::weak_ptr<PageBudget> b, uint64_t s)
      : image(std::move(i)), budget(std::move(b)), share(s) {}
  RgbaAnswer(const RgbaAnswer&) = delete;
  RgbaAnswer& operator=(const RgbaAnswer&) = delete;
  ~RgbaAnswer();
  std::shared_ptr<const Image> image;
  std::weak_ptr<PageBudget> budget;
  uint64_t share;
};

// Takes an answer's share of |budget| for the pixels of |image|, or
// refuses with the budget's text.
Result<std::shared_ptr<const RgbaAnswer>> reserve_rgba_answer(
    const std::shared_ptr<PageBudget>& budget, std::shared_ptr<const Image> image);

}  // namespace webshell

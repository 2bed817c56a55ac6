/*
 * Checks and loads images that pages hand over. It recognises PNG and JPEG by their leading bytes,
 * bounds decoded and file sizes, reads files, and turns JSON byte arrays and width/height/rgba
 * objects into Images. Size and budget checks come before pixel bytes are copied, so an oversized
 * image is refused before the copy. page_image and reserve_rgba_answer take bytes from a
 * PageBudget's image_bytes when an image or answer is made. The same amount is given back when the
 * last holder lets go, through a weak pointer, so a budget that is already gone is not touched.
 */
#include "webshell/image_rules.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "webshell/invoke.hpp"
#include "webshell/io_error.hpp"

namespace webshell {

using nlohmann::json;

// Only the leading bytes decide: the 8-byte PNG signature or the 3-byte JPEG start; shorter input
// or other bytes are refused.
Result<ImageFormat> sniff_image(std::span<const uint8_t> bytes) {
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const uint8_t kJpeg[] = {0xff, 0xd8, 0xff};
  if (bytes.size() >= sizeof kPng && std::equal(kPng, kPng + sizeof kPng, bytes.begin()))
    return ImageFormat::Png;
  if (bytes.size() >= sizeof kJpeg && std::equal(kJpeg, kJpeg + sizeof kJpeg, bytes.begin()))
    return ImageFormat::Jpeg;
  return make_error("unsupported image format: expected PNG or JPEG");
}

Result<void> check_decoded_size(int64_t width, int64_t height, const Budget& budget) {
  // Zero or negative sides are refused. Each side is checked against kMaxImageSide, then the pixel
  // count, then 4 bytes per pixel against the budget, so 1000 x 500 asks 2,000,000 bytes.
  if (width > 0 && height > 0 && uint64_t(width) <= kMaxImageSide &&
      uint64_t(height) <= kMaxImageSide && uint64_t(width) * uint64_t(height) <= kMaxImagePixels)
    return budget.fits(uint64_t(width) * uint64_t(height) * 4);
  return make_error("the image is too large: " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels");
}

Result<std::vector<uint8_t>> read_image_file(const std::string& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO before the regular-file check below can refuse
  // it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return make_error(io_error_text(errno));
  struct stat st {};
  std::vector<uint8_t> bytes;
  std::optional<Error> error;
  if (fstat(fd, &st) != 0)
    error = make_error(io_error_text(errno));
  else if (!S_ISREG(st.st_mode))
    error = make_error("not a file: " + path);
  else if (uint64_t(st.st_size) > kMaxImageFile)
    error = make_error("the image file is too large");
  if (!error) {
    // The buffer is sized from fstat, so a file that grows while read is cut at that size.
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      // Interrupted reads are retried.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = make_error(io_error_text(errno));
        break;
      }
      // An early end of file, as when the file shrank, ends the loop, and the buffer is cut to
      // what was read.
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
  }
  // Once open succeeded, the descriptor is closed on every path before any error is returned.
  close(fd);
  if (error) return *error;
  return bytes;
}

Result<std::vector<uint8_t>> bytes_value(const OpArgs& args, const char* key, const json& v) {
  // Negative numbers and fractions fail is_number_unsigned; an empty array gives an empty vector.
  if (v.is_binary()) return std::vector<uint8_t>(v.get_binary());
  if (!v.is_array())
    return args.refuse(
        key, std::string("invalid type: ") + v.type_name() + ", expected a sequence of bytes");
  std::vector<uint8_t> out;
  out.reserve(v.size());
  for (const auto& b : v) {
    if (!b.is_number_unsigned() || b.get<uint64_t>() > 255)
      return args.refuse(key, "expected a sequence of bytes (integers 0 to 255)");
    out.push_back(static_cast<uint8_t>(b.get<uint64_t>()));
  }
  return out;
}

namespace {

// A side that is missing, not an unsigned integer, 0 or above kMaxImageSide is refused under key.
Result<uint32_t> side_value(const OpArgs& args, const json& v, const char* member,
                            const char* key) {
  auto it = v.find(member);
  if (it == v.end() || !it->is_number_unsigned() || it->get<uint64_t>() == 0 ||
      it->get<uint64_t>() > kMaxImageSide)
    return args.refuse(key, std::string("`") + member + "` must be a whole number from 1 to " +
                                std::to_string(kMaxImageSide));
  return static_cast<uint32_t>(it->get<uint64_t>());
}

}  // namespace

namespace {

// The raw pixels' image, its pixels read from |rgba| (copied, or moved
// when |movable|), once the sides and the budget allow them.
Result<Image> rgba_image(const OpArgs& args, const json& v, const char* key, const Budget& budget,
                         json* movable) {
  Image image;
  WEBSHELL_ASSIGN(image.width, side_value(args, v, "width", key));
  WEBSHELL_ASSIGN(image.height, side_value(args, v, "height", key));
  // Pixels and budget are checked before rgba is read, so an oversized image is refused without
  // copying its bytes.
  if (uint64_t{image.width} * image.height > kMaxImagePixels)
    return args.refuse(key, "the image is too large");
  WEBSHELL_TRY(budget.fits(uint64_t{image.width} * image.height * 4));
  auto rgba = v.find("rgba");
  if (rgba == v.end()) return args.refuse(key, "missing field `rgba`");
  // Only a binary value is moved, which leaves the caller's field moved-from; arrays always go
  // through bytes_value.
  if (movable && rgba->is_binary()) {
    image.rgba = std::move(static_cast<std::vector<uint8_t>&>((*movable)["rgba"].get_binary()));
  } else {
    WEBSHELL_ASSIGN(image.rgba, bytes_value(args, key, *rgba));
  }
  // Example: 2 x 3 pixels need exactly 24 bytes; any other length is refused.
  const size_t want = size_t{image.width} * image.height * 4;
  if (image.rgba.size() != want)
    return args.refuse(key, "expected " + std::to_string(want) + " RGBA bytes for " +
                                std::to_string(image.width) + " x " + std::to_string(image.height) +
                                " pixels, got " + std::to_string(image.rgba.size()));
  return image;
}

}  // namespace

Result<Image> rgba_value(const OpArgs& args, const json& v, const char* key, const Budget& budget) {
  return rgba_image(args, v, key, budget, nullptr);
}

Result<Image> take_rgba_value(const OpArgs& args, json& v, const char* key, const Budget& budget) {
  return rgba_image(args, v, key, budget, &v);
}

Result<std::shared_ptr<const Image>> page_image(const std::shared_ptr<PageBudget>& budget,
                                                Result<Image> image) {
  // An incoming error passes through as is; if the take fails, nothing is charged and the image is
  // dropped.
  if (!image) return image.error();
  const uint64_t bytes = image->rgba.size();
  WEBSHELL_TRY(budget->image_bytes.take(bytes));
  std::weak_ptr<PageBudget> weak = budget;
  // The image hands its bytes back to the budget when the last holder
  // lets go of it.
  return std::shared_ptr<const Image>(new Image(std::move(*image)), [weak, bytes](const Image* i) {
    // Nothing is given back if the budget is gone.
    if (auto b = weak.lock()) b->image_bytes.give(bytes);
    delete i;
  });
}

// Gives the answer's share back to the budget if it still exists.
RgbaAnswer::~RgbaAnswer() {
  if (auto b = budget.lock()) b->image_bytes.give(share);
}

Result<std::shared_ptr<const RgbaAnswer>> reserve_rgba_answer(
    const std::shared_ptr<PageBudget>& budget, std::shared_ptr<const Image> image) {
  // The charge is bytes_json_length of the pixels, separate from whatever the image itself holds.
  const uint64_t share = bytes_json_length(image->rgba);
  WEBSHELL_TRY(budget->image_bytes.take(share));
  return std::make_shared<const RgbaAnswer>(std::move(image), budget, share);
}

}  // namespace webshell

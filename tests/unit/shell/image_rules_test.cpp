/*
 * Tests the image helpers: sniff_image telling PNG or JPEG from leading bytes, check_decoded_size
 * bounding sides, pixel count and a Budget before any decode, and rgba_value and bytes_value
 * reading pixels from call arguments. They also cover the PageBudget accounting of page_image and
 * reserve_rgba_answer, whose handles give their bytes back when the last copy goes. Argument
 * refusals carry the OpArgs prefix naming the key and the command, while budget refusals come from
 * the Budget unprefixed. read_image_file checks the file's kind and size before reading it.
 */
#include "webshell/image_rules.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace {

using nlohmann::json;
using namespace webshell;

const std::string kCommand = "plugin:image|new";
// The refusal prefix OpArgs writes for the argument "rgba" of this command.
const std::string kRefusal = "invalid args `rgba` for command `" + kCommand + "`: ";

TEST(ImageRules, TellsTheFormatBySignature) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<ImageFormat> expected;
  };
  // A signature cut short by one byte is refused, so a prefix of the signature is not enough.
  // Formats other than PNG and JPEG get the same refusal as empty input.
  const Case cases[] = {
      {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0}, ImageFormat::Png},
      {"png signature alone", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, ImageFormat::Png},
      {"cut png signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a}, std::nullopt},
      {"jpeg", {0xff, 0xd8, 0xff, 0xe0}, ImageFormat::Jpeg},
      {"cut jpeg signature", {0xff, 0xd8}, std::nullopt},
      {"gif", {'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto format = sniff_image(c.bytes);
    if (c.expected) {
      ASSERT_TRUE(format.ok());
      EXPECT_EQ(*format, *c.expected);
    } else {
      ASSERT_FALSE(format.ok());
      EXPECT_EQ(format.error().message, "unsupported image format: expected PNG or JPEG");
    }
  }
}

TEST(ImageRules, StopsADecoderBeforeItAllocatesTooMuch) {
  // The expected texts show the constructor's name and unit in the message, as "budget for images"
  // and "1000 bytes".
  Budget small(1000, "images", " bytes");
  struct Case {
    const char* name;
    int64_t width, height;
    const Budget* budget;
    std::string expected;  // empty: may go on
  };
  const Budget roomy(uint64_t{1} << 40, "images", " bytes");
  // Sides from 1 to 8192 pass, and at most 4096 x 4096 = 16777216 pixels, so 8192 x 1 passes but
  // 4097 x 4096 does not. Zero and negative sides get the same "too large" text. With the
  // 1000-byte budget, 15 x 16 x 4 = 960 fits, while 16 x 16 x 4 = 1024 needs 24 bytes too many.
  const Case cases[] = {
      {"small", 16, 16, &roomy, ""},
      {"largest side", 8192, 1, &roomy, ""},
      {"most pixels", 4096, 4096, &roomy, ""},
      {"side too long", 8193, 1, &roomy, "the image is too large: 8193 x 1 pixels"},
      {"too many pixels", 4097, 4096, &roomy, "the image is too large: 4097 x 4096 pixels"},
      {"a header claiming huge sides", 1 << 30, 1 << 30, &roomy,
       "the image is too large: 1073741824 x 1073741824 pixels"},
      {"no width", 0, 5, &roomy, "the image is too large: 0 x 5 pixels"},
      {"negative", -1, 5, &roomy, "the image is too large: -1 x 5 pixels"},
      {"within the budget", 15, 16, &small, ""},
      {"over the budget", 16, 16, &small,
       "over the page's budget for images: it holds 0 bytes, this needs 1024 bytes more, at "
       "most 1000 bytes in all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result converts to bool, and an empty expected text stands for success.
    auto ok = check_decoded_size(c.width, c.height, *c.budget);
    EXPECT_EQ(ok ? "" : ok.error().message, c.expected);
  }
}

// Renders a result as "WxH:N", where N is the number of RGBA bytes read, or as the refusal text.
std::string rgba_answer(const json& value, const Budget& budget) {
  const json args = json::object();
  auto image = rgba_value(OpArgs(kCommand, args), value, "rgba", budget);
  if (!image) return image.error().message;
  return std::to_string(image->width) + "x" + std::to_string(image->height) + ":" +
         std::to_string(image->rgba.size());
}

TEST(ImageRules, ReadsRawPixels) {
  const Budget roomy(uint64_t{1} << 40, "images", " bytes");
  const Budget small(15, "images", " bytes");
  const std::string side = "`width` must be a whole number from 1 to 8192";
  struct Case {
    const char* name;
    const char* value;
    const Budget* budget;
    std::string expected;
  };
  // Width and height are checked first as whole numbers from 1 to 8192, then the pixel count, then
  // the budget, and only after that is "rgba" read. The "not read" cases prove this order. 2 x 2 x
  // 4 = 16 bytes exceeds the budget of 15, and 2 x 1 pixels need 8 bytes, so 4 are too few.
  const Case cases[] = {
      {"one pixel", R"({"width": 1, "height": 1, "rgba": [1, 2, 3, 4]})", &roomy, "1x1:4"},
      {"no width", R"({"height": 1, "rgba": [1, 2, 3, 4]})", &roomy, kRefusal + side},
      {"zero width", R"({"width": 0, "height": 1})", &roomy, kRefusal + side},
      {"negative width", R"({"width": -1, "height": 1})", &roomy, kRefusal + side},
      {"fractional width", R"({"width": 1.5, "height": 1})", &roomy, kRefusal + side},
      {"width past the limit", R"({"width": 8193, "height": 1})", &roomy, kRefusal + side},
      {"height past the limit", R"({"width": 1, "height": 9000})", &roomy,
       kRefusal + "`height` must be a whole number from 1 to 8192"},
      {"more pixels than the limit, before any byte is read",
       R"({"width": 8192, "height": 8192, "rgba": "not read"})", &roomy,
       kRefusal + "the image is too large"},
      {"over the budget, before any byte is read",
       R"({"width": 2, "height": 2, "rgba": "not read"})", &small,
       "over the page's budget for images: it holds 0 bytes, this needs 16 bytes more, at most "
       "15 bytes in all"},
      {"no bytes", R"({"width": 1, "height": 1})", &roomy, kRefusal + "missing field `rgba`"},
      {"bytes not a list", R"({"width": 1, "height": 1, "rgba": "abcd"})", &roomy,
       kRefusal + "invalid type: string, expected a sequence of bytes"},
      {"a byte past 255", R"({"width": 1, "height": 1, "rgba": [1, 2, 3, 256]})", &roomy,
       kRefusal + "expected a sequence of bytes (integers 0 to 255)"},
      {"a negative byte", R"({"width": 1, "height": 1, "rgba": [1, 2, 3, -4]})", &roomy,
       kRefusal + "expected a sequence of bytes (integers 0 to 255)"},
      {"too few bytes", R"({"width": 2, "height": 1, "rgba": [1, 2, 3, 4]})", &roomy,
       kRefusal + "expected 8 RGBA bytes for 2 x 1 pixels, got 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rgba_answer(json::parse(c.value), *c.budget), c.expected);
  }
}

TEST(ImageRules, ReadsBytesTheBridgeSentAsBytes) {
  const Budget roomy(uint64_t{1} << 40, "images", " bytes");
  const auto pixels = [](std::vector<uint8_t> bytes) {
    // json::binary is the form the bridge uses for bytes, and rgba_value takes it as well as an
    // array of numbers.
    return json{{"width", 2u}, {"height", 1u}, {"rgba", json::binary(std::move(bytes))}};
  };
  // Values a JSON array could not carry as bytes are bytes here like any other.
  const std::vector<uint8_t> eight = {0, 255, 9, 10, 99, 100, 254, 1};
  EXPECT_EQ(rgba_answer(pixels(eight), roomy), "2x1:8");
  EXPECT_EQ(rgba_answer(pixels({1, 2, 3, 4}), roomy),
            kRefusal + "expected 8 RGBA bytes for 2 x 1 pixels, got 4");
  const json args = json::object();
  auto bytes = bytes_value(OpArgs(kCommand, args), "bytes", json::binary(eight));
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, eight);
}

TEST(ImageRules, AnImageHoldsItsBytesAgainstThePageUntilItGoes) {
  auto budget = std::make_shared<PageBudget>();
  Image pixels{2, 2, std::vector<uint8_t>(16, 7)};
  // page_image charges 2 x 2 x 4 = 16 bytes to the page, held by the shared handle it returns.
  auto image = page_image(budget, pixels);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(budget->image_bytes.used(), 16u);
  auto copy = *image;
  // A failed input passes its error through unchanged and charges nothing. The earlier handle goes
  // with the reassignment, but copy still holds the 16 bytes.
  image = page_image(budget, make_error("cannot decode"));
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().message, "cannot decode");
  EXPECT_EQ(budget->image_bytes.used(), 16u);
  // The charge returns only when the last copy of the handle goes.
  copy.reset();
  EXPECT_EQ(budget->image_bytes.used(), 0u);

  // An image that outlives its page's budget lets go of nothing.
  auto kept = page_image(budget, pixels);
  ASSERT_TRUE(kept.ok());
  budget.reset();
  // The order matters: the budget is released before the image handle that was charged to it.
  kept.value().reset();
}

TEST(ImageRules, RefusesAnImageOverTheBudget) {
  auto budget = std::make_shared<PageBudget>();
  // This leaves 8 bytes of room under the limit of 268435456, so the 16 bytes of a 2 x 2 image are
  // refused.
  ASSERT_TRUE(budget->image_bytes.take(kMaxPageImageBytes - 8).ok());
  auto image = page_image(budget, Image{2, 2, std::vector<uint8_t>(16, 0)});
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().message,
            "over the page's budget for images: it holds 268435448 bytes, this needs 16 bytes "
            "more, at most 268435456 bytes in all");
}

TEST(ImageRules, CountsAnsweredPixelsAsTheirJsonTextAgainstTheBudget) {
  const Image image{1, 1, {0, 9, 10, 255}};
  // Compact JSON with no spaces, which is the text whose length an answer is charged.
  EXPECT_EQ(bytes_json_text(image.rgba), "[0,9,10,255]");
  EXPECT_EQ(json::parse(bytes_json_text(image.rgba)), json({0, 9, 10, 255}));
  EXPECT_EQ(bytes_json_text({}), "[]");
  // Every value from 0 to 255: the length is that of the text written.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  // bytes_json_length counts without building the text. All 256 values cover numbers of one, two
  // and three digits, and an empty list counts the 2 characters of "[]".
  EXPECT_EQ(bytes_json_length(all), bytes_json_text(all).size());
  EXPECT_EQ(bytes_json_length({}), 2u);
}

TEST(ImageRules, HoldsEachAnswerOfPixelsAgainstTheBudgetUntilItGoes) {
  auto budget = std::make_shared<PageBudget>();
  // 16 MiB of pixels held; each answer's text, "[0,0,…]", is 32 MiB and a
  // byte: seven fit beside the image at once, the eighth does not.
  auto image =
      page_image(budget, Image{2048, 2048, std::vector<uint8_t>(uint64_t{2048} * 2048 * 4)});
  ASSERT_TRUE(image.ok());
  // 2048 x 2048 x 4 bytes is 16 MiB held. The text of 16 Mi zeros is 16 Mi "0," pairs, less the
  // last comma, plus two brackets: 32 MiB and one byte. With 16 MiB plus 7 shares, about 240 MiB,
  // an eighth share would pass the 256 MiB limit.
  const uint64_t held = uint64_t{16} << 20, share = (uint64_t{32} << 20) + 1;
  std::vector<std::shared_ptr<const RgbaAnswer>> answers;
  for (int i = 0; i < 7; ++i) {
    auto answer = reserve_rgba_answer(budget, *image);
    ASSERT_TRUE(answer.ok()) << i << ": " << answer.error().message;
    answers.push_back(*answer);
  }
  EXPECT_EQ(budget->image_bytes.used(), held + 7 * share);
  auto refused = reserve_rgba_answer(budget, *image);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "over the page's budget for images: it holds " +
                                         std::to_string(held + 7 * share) + " bytes, this needs " +
                                         std::to_string(share) +
                                         " bytes more, at most 268435456 bytes in all");
  // One delivered (or dropped): its share is back for the next.
  answers.pop_back();
  // With one share back, the next answer fits again.
  EXPECT_TRUE(reserve_rgba_answer(budget, *image).ok());
  answers.clear();
  // With every answer gone, only the image's 16 MiB stays charged.
  EXPECT_EQ(budget->image_bytes.used(), held);
  // An answer that outlives the page gives back to nothing.
  auto late = reserve_rgba_answer(budget, *image);
  ASSERT_TRUE(late.ok());
  budget.reset();
  // The answer handle is released after the budget it was charged to.
  late->reset();
}

TEST(ImageRules, ReadsOnlyRegularFilesOfBoundedSize) {
  const std::string dir = testing::TempDir();
  const std::string small = dir + "/image_rules_small.png";
  { std::ofstream(small, std::ios::binary) << "\x89PNG"; }
  auto bytes = read_image_file(small);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  EXPECT_EQ(bytes->size(), 4u);

  // A folder and a device such as /dev/zero are both refused as "not a file" with their path.
  auto folder = read_image_file(dir);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "not a file: " + dir);
  auto device = read_image_file("/dev/zero");
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error().message, "not a file: /dev/zero");
  auto missing = read_image_file(dir + "/image_rules_missing.png");
  ASSERT_FALSE(missing.ok());
  // A missing file gives the system's error text with its errno, 2.
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  // A sparse file larger than the limit is refused before it is read.
  const std::string large = dir + "/image_rules_large.png";
  { std::ofstream(large, std::ios::binary) << "x"; }
  // truncate extends the file to one byte over kMaxImageFile without writing data, so the size
  // check must come from the file's size before any read.
  ASSERT_EQ(truncate(large.c_str(), off_t(kMaxImageFile) + 1), 0);
  auto refused = read_image_file(large);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "the image file is too large");
  std::remove(small.c_str());
  std::remove(large.c_str());
}

}  // namespace

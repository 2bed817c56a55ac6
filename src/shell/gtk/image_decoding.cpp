/*
 * Turns PNG or JPEG bytes into tightly packed RGBA Image values through a GdkPixbufLoader, and
 * turns an Image back into PNG bytes. decode feeds all the bytes to a loader of the given type
 * and, when a Budget is given, hooks size-prepared so the announced dimensions are checked before
 * pixels exist. decode_page_image sniffs the format and applies the page's limits, while
 * decode_png_image decodes the program's own icons with no limit. Both copy the result out with
 * rgba_of, and png_of encodes through pixbuf_view's copy-free pixbuf.
 */
#include "image_decoding.hpp"

#include <optional>
#include <string>

#include "webshell/image_rules.hpp"

namespace webshell::gtk {
namespace {

// What the loader saw of the picture's size, and whether it was let go on.
struct DecodeLimit {
  const Budget* budget = nullptr;  // null: the program's picture, no limit
  std::optional<Error> refused;
};

// Runs once the loader knows the dimensions, before it allocates the pixel buffer; it is connected
// only when a budget exists, so dereferencing the budget here is sound.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, DecodeLimit* limit) noexcept {
  auto fits = check_decoded_size(width, height, *limit->budget);
  if (fits) return;
  limit->refused = fits.error();
  gdk_pixbuf_loader_set_size(loader, 0, 0);  // stops the decoder before it allocates
}

struct Decoded {
  GObjectPtr<GdkPixbufLoader> loader;  // owns the pixbuf
  GdkPixbuf* pixbuf = nullptr;         // transfer none; null when decoding failed
  std::string error;                   // the decoder's message, if it gave one
  std::optional<Error> refused;        // stopped by the limits
};

// The loader is returned even on failure, so callers can tell a missing decoder (null loader) from
// bytes that would not decode (null pixbuf).
Decoded decode(const char* type, std::span<const uint8_t> bytes, const Budget* budget) {
  Decoded out;
  out.loader = adopt_gobject(gdk_pixbuf_loader_new_with_type(type, nullptr));
  if (!out.loader) return out;
  DecodeLimit limit{budget, std::nullopt};
  if (budget)
    g_signal_connect(out.loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &limit);
  GErrorPtr error;
  // close runs only when write succeeded, so the error names whichever step failed first.
  bool ok = gdk_pixbuf_loader_write(out.loader.get(), bytes.data(), bytes.size(), error.out()) &&
            gdk_pixbuf_loader_close(out.loader.get(), error.out());
  // A failed load is still closed, its errors ignored, so the loader is not released while open.
  if (!ok) gdk_pixbuf_loader_close(out.loader.get(), nullptr);
  // |limit| goes with this frame.
  if (budget) g_signal_handlers_disconnect_by_data(out.loader.get(), &limit);
  if (error) out.error = error.message_or("");
  out.refused = std::move(limit.refused);
  // The pixbuf belongs to the loader, which is why Decoded keeps the loader alive alongside it.
  if (ok) out.pixbuf = gdk_pixbuf_loader_get_pixbuf(out.loader.get());
  return out;
}

}  // namespace

// gdk_pixbuf_add_alpha yields a new four-channel pixbuf, with no colour made transparent. Each row
// is copied without its rowstride padding: width 3 with rowstride 16 copies 12 bytes per row.
Image rgba_of(GdkPixbuf* pixbuf) {
  GObjectPtr<GdkPixbuf> rgba = adopt_gobject(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  Image image;
  image.width = static_cast<uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  image.height = static_cast<uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  image.rgba.reserve(size_t{image.width} * image.height * 4);
  for (uint32_t y = 0; y < image.height; ++y) {
    const guchar* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    image.rgba.insert(image.rgba.end(), row, row + size_t{image.width} * 4);
  }
  return image;
}

Result<Image> decode_page_image(std::span<const uint8_t> bytes, const Budget& budget) {
  WEBSHELL_ASSIGN(const ImageFormat format, sniff_image(bytes));
  // Any format other than PNG goes to the jpeg loader.
  const char* type = format == ImageFormat::Png ? "png" : "jpeg";
  Decoded d = decode(type, bytes, &budget);
  if (!d.loader) return make_error(std::string("no ") + type + " decoder");
  // The limit's refusal takes precedence over whatever error the decoder reported for the stopped
  // load.
  if (d.refused) return *d.refused;
  if (!d.pixbuf)
    return make_error("cannot decode the image" + (d.error.empty() ? "" : ": " + d.error));
  return rgba_of(d.pixbuf);
}

Result<Image> decode_png_image(std::span<const uint8_t> png) {
  Decoded d = decode("png", png, nullptr);
  if (!d.loader) return make_error("no PNG decoder");
  // For the program's own pictures the decoder's message stands alone when there is one.
  if (!d.pixbuf) return make_error(d.error.empty() ? "cannot decode the PNG image" : d.error);
  return rgba_of(d.pixbuf);
}

// Row stride width*4 with alpha and 8 bits matches the packed layout rgba_of produces.
GObjectPtr<GdkPixbuf> pixbuf_view(const Image& image) {
  // The pixbuf reads |image|'s bytes in place; nothing is freed with it.
  return adopt_gobject(gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                int(image.width), int(image.height),
                                                int(image.width * 4), nullptr, nullptr));
}

std::vector<uint8_t> png_of(const Image& image) {
  GObjectPtr<GdkPixbuf> pixbuf = pixbuf_view(image);
  gchar* buffer = nullptr;
  gsize size = 0;
  std::vector<uint8_t> out;
  if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr))
    out.assign(buffer, buffer + size);
  // buffer stays null when saving fails, and g_free accepts null.
  g_free(buffer);
  return out;
}

}  // namespace webshell::gtk

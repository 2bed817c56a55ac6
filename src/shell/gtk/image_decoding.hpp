// The backend's one image decoder (GdkPixbuf), and pictures handed to GTK
// and D-Bus. Loop thread only.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>
#include <vector>

#include "gobject_ptr.hpp"
#include "webshell/image.hpp"
#include "webshell/page_budget.hpp"
#include "webshell/result.hpp"

namespace webshell::gtk {

// The RGBA pixels of a decoded picture (transfer none).
Image rgba_of(GdkPixbuf* pixbuf);

// PNG or JPEG bytes a page handed in, told by their signatures; refused
// before the pixels are allocated when they exceed the limits or would not
// fit in |budget|.
Result<Image> decode_page_image(std::span<const uint8_t> bytes, const Budget& budget);

// A PNG picture of the program's own (its icons).
Result<Image> decode_png_image(std::span<const uint8_t> png);

// A pixbuf over |image|'s pixels, without a copy: |image| must outlive it.
GObjectPtr<GdkPixbuf> pixbuf_view(const Image& image);

// PNG bytes of |image| (dbusmenu's icon-data); empty when it cannot be
// written.
std::vector<uint8_t> png_of(const Image& image);

}  // namespace webshell::gtk

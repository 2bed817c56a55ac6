// The image area of the shell's own operations: pictures a page makes,
// held under resource ids.

#include "image_ops.hpp"

#include "image_decoding.hpp"
#include "page_resources.hpp"
#include "shell_app.hpp"
#include "shell_op.hpp"
#include "webshell/image_rules.hpp"

namespace webshell::gtk {
namespace {

using nlohmann::json;
using ImagePtr = std::shared_ptr<const Image>;

// Decodes under the page's per-image byte limit, then passes the result to page_image along with
// the page's budget.
Result<ImagePtr> decoded(PageTable& t, const std::vector<uint8_t>& bytes) {
  return page_image(t.budget, decode_page_image(bytes, t.budget->image_bytes));
}

Result<ImagePtr> image_from_file(PageTable& t, const std::string& path) {
  WEBSHELL_ASSIGN(const auto bytes, read_image_file(path));
  return decoded(t, bytes);
}

// The rid argument must name a resource of the Image kind.
Result<ImagePtr> image_resource(PageTable& t, const OpArgs& a) {
  WEBSHELL_ASSIGN(const Resource* r, resource_arg(t, a, "rid", {ResourceKind::Image}));
  return r->image;
}

// A failed image is answered as the operation's error before anything enters the table; otherwise
// it is stored in the page's table and the new resource id is the answer.
Result<void> answer_image(ShellApp& app, PageTable& t, Invoke& in, Result<ImagePtr> image) {
  if (!image) return image.error();
  WEBSHELL_ASSIGN(const uint64_t rid,
                  app.resources().tables().add(
                      t, Resource{ResourceKind::Image, std::move(*image), nullptr, {}}));
  return answer(in, rid);
}

// Raw pixels come under the rgba key, limited by the page's image byte allowance.
Result<void> image_new(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  return answer_image(
      app, *t, in,
      page_image(t->budget, take_rgba_value(a, in.args, "rgba", t->budget->image_bytes)));
}

Result<void> image_from_bytes(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const json* v, a.require("bytes"));
  WEBSHELL_ASSIGN(const auto bytes, bytes_value(a, "bytes", *v));
  return answer_image(app, *t, in, decoded(*t, bytes));
}

// The path is read as a file and decoded like bytes a page hands in.
Result<void> image_from_path(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const std::string path, a.text("path"));
  return answer_image(app, *t, in, image_from_file(*t, path));
}

Result<void> image_rgba(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const ImagePtr image, image_resource(*t, OpArgs(in)));
  WEBSHELL_ASSIGN(auto answer, reserve_rgba_answer(t->budget, image));
  // The pixels go as they are, held by the image until they are sent; the
  // answer's share of the budget goes back with them.
  in.reply.resolve_bytes(Reply::Bytes(answer, &answer->image->rgba));
  return {};
}

Result<void> image_size(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const ImagePtr image, image_resource(*t, OpArgs(in)));
  return answer(in, {{"width", image->width}, {"height", image->height}});
}

// Maps each operation name to its handler; image_operations hands this table out.
constexpr OpBinding kImage[] = {
    {"plugin:image|new", image_new},
    {"plugin:image|from_bytes", image_from_bytes},
    {"plugin:image|from_path", image_from_path},
    {"plugin:image|rgba", image_rgba},
    {"plugin:image|size", image_size},
};

}  // namespace

// The argument's JSON type picks the form: a number names an Image resource, a string is a file
// path, an array or binary value holds encoded file bytes, and an object carries rgba with width
// and height.
Result<ImagePtr> image_arg(PageTable& t, const OpArgs& a, const char* key) {
  const json* v = a.find(key);
  // An absent key succeeds with an empty pointer, so callers can treat the image as optional.
  if (!v) return ImagePtr();
  if (v->is_number()) {
    WEBSHELL_ASSIGN(const Resource* r, resource_arg(t, a, key, {ResourceKind::Image}));
    return r->image;
  }
  if (v->is_string()) return image_from_file(t, v->get<std::string>());
  if (v->is_array() || v->is_binary()) {
    WEBSHELL_ASSIGN(const auto bytes, bytes_value(a, key, *v));
    return decoded(t, bytes);
  }
  if (v->is_object()) return page_image(t.budget, rgba_value(a, *v, key, t.budget->image_bytes));
  // Any other JSON type is refused, with a message listing the accepted forms.
  return a.refuse(
      key,
      "expected an image: a resource id, a path, the bytes of a file, or {rgba, width, height}");
}

std::span<const OpBinding> image_operations() { return kImage; }

}  // namespace webshell::gtk

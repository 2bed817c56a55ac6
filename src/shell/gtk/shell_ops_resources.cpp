/*
 * Implements the page-facing image, menu, notification-area icon and resource-closing operations
 * of the GTK backend. Each page, keyed by its web view, has a PageTable mapping resource ids,
 * drawn from one counter for all pages, to images, menu nodes or icon handles; each id and each
 * image byte is charged to the page's budget. Handlers find the caller's table with table(), read
 * arguments (throwing ArgError or runtime_error), change the shared state and resolve the call,
 * and menu changes redraw tray menus through refresh_trays. Chosen entries are posted back to the
 * loop as predefined actions or menu events, and release_page clears a page away.
 */
#include "shell_ops_resources.hpp"

#include <fcntl.h>
#include <libdbusmenu-glib/menuitem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell_app.hpp"
#include "tray.hpp"
#include "webshell/io_error.hpp"
#include "webshell/menu_tree.hpp"
#include "webshell/page_budget.hpp"

namespace webshell::gtk {
namespace {

using nlohmann::json;

// Images pages hand in: the decoded size stays bounded whatever the file
// claims, so a small hostile file cannot exhaust memory.
constexpr uint32_t kMaxImageSide = 8192;
// 4096 x 4096 pixels, so one decoded image is at most 64 MiB of RGBA; a side may reach
// kMaxImageSide only while the other stays small enough, so 8192 x 2048 passes and 8192 x 2049
// does not.
constexpr uint64_t kMaxImagePixels = uint64_t{4096} * 4096;
// Files larger than 64 MiB are refused from fstat's size, before any byte is read.
constexpr off_t kMaxImageFile = 64 * 1024 * 1024;
// Entries drawn for one menu, however its submenus are shared.
constexpr int kMaxMenuEntries = 1000;

// Kinds a resource id can name. Image and Tray are never menu nodes, and a Menu is a container
// that is_menu_item keeps out of other menus.
enum class Kind { Image, Menu, Submenu, MenuItem, Check, Icon, Predefined, Tray };

// The names pages use for kinds, in kind arguments and in error texts; Tray is reported as
// TrayIcon.
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Image: return "Image";
    case Kind::Menu: return "Menu";
    case Kind::Submenu: return "Submenu";
    case Kind::MenuItem: return "MenuItem";
    case Kind::Check: return "Check";
    case Kind::Icon: return "Icon";
    case Kind::Predefined: return "Predefined";
    case Kind::Tray: return "TrayIcon";
  }
  return "";
}

// Failures that are not about the shape of an argument; run_shell_op
// answers them with their text.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// The page that made something: its web view (the page's key while its
// document lasts) and its window's label (where its events go).
struct Owner {
  WebKitWebView* view = nullptr;
  std::string label;
};

// The page's text as given, with the parsed keyval and modifier mask that both the GTK and the
// dbusmenu drawings use.
struct Accelerator {
  std::string text;
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
};

// A menu, submenu or entry, shared by pointer so one node can sit in several menus and under
// several resource ids. Copies are deleted because |holders| keys other nodes by address; the
// destructor hands the node to release_items.
struct MenuNode {
  MenuNode() = default;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  ~MenuNode() { release_items(*this); }

  Kind kind = Kind::MenuItem;
  Owner owner;
  // Set by menu_new after the resource id is known; a node created without an id gets its first
  // rid as text.
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const Image> icon;
  std::string predefined;  // Predefined: which one
  // Ordered children; the same node may appear more than once.
  std::vector<std::shared_ptr<MenuNode>> items;  // Menu, Submenu
  std::unordered_map<MenuNode*, size_t> holders;  // the menus it sits in, and how often
};

// Kinds that may be listed in a menu's items: a top-level Menu may not, and Image and Tray are not
// menu nodes at all.
bool is_menu_item(Kind k) {
  return k == Kind::Submenu || k == Kind::MenuItem || k == Kind::Check || k == Kind::Icon ||
         k == Kind::Predefined;
}

// A page's handle on an icon. The icon is looked up again by |serial| on each use, so a handle can
// outlive its icon; tray_arg then fails naming the id kept here.
struct TrayHandle {
  std::string id;
  uint64_t serial = 0;
  bool made_here = false;  // made by this handle's `new`: closing it removes the icon
};

// The target of one resource id: only the member matching |kind| is set.
struct Resource {
  Kind kind;
  std::shared_ptr<const Image> image;
  std::shared_ptr<MenuNode> menu;
  TrayHandle tray;
};

struct PageTable {
  Owner owner;
  // Each entry costs one unit of budget->resources, taken in add() and given back in close_rid().
  std::unordered_map<uint64_t, Resource> by_rid;
  // The ids under which the page holds each menu node.
  std::unordered_map<const MenuNode*, std::set<uint64_t>> rids_of;
  // Shared with the images the page made, which may outlive the table.
  std::shared_ptr<PageBudget> budget = std::make_shared<PageBudget>();
  std::vector<GtkWidget*> popups;  // open popup menus, one reference each
};

// What pages did to a notification-area icon.
struct TrayState {
  std::optional<Owner> maker;          // none: the program's own icon
  std::shared_ptr<MenuNode> initial;   // the menu given to `new`
  std::shared_ptr<MenuNode> shown;     // a page's menu, when it shows one
  std::shared_ptr<const Image> icon;   // a page's image, while the icon shows it
};

}  // namespace

// Shared by all pages. next_rid starts at 1 and only grows, so an id is never handed out twice,
// even to different pages.
struct PageResources::Impl {
  std::map<WebKitWebView*, PageTable> pages;
  std::map<uint64_t, TrayState> trays;  // by the icon's serial
  uint64_t next_rid = 1;
};

namespace {

PageResources::Impl& state(ShellApp& app) { return app.resources().impl(); }

// ---- tables and handles ----

PageTable& table(ShellApp& app, const Invoke& in) {
  // The table is keyed by the view the caller's window has now; the owner is rewritten on every
  // call. A missing window fails before any table is created.
  WindowState* w = app.find(in.caller.window_label);
  if (!w) fail(kWindowNotFound);
  // operator[] starts an empty table on a page's first call.
  PageTable& t = state(app).pages[w->view];
  t.owner = Owner{w->view, w->label};
  return t;
}

uint64_t add(ShellApp& app, PageTable& t, Resource r) {
  // The budget is taken first, so a refused id leaves the table untouched. rids_of records the id
  // under its node, which lets item_ref hand an existing id back.
  if (auto taken = t.budget->resources.take(1); !taken) fail(taken.error().message);
  const uint64_t rid = state(app).next_rid++;
  if (r.menu) t.rids_of[r.menu.get()].insert(rid);
  t.by_rid.emplace(rid, std::move(r));
  return rid;
}

// Undoes add(): removes the id from its node's set, drops the set once empty, erases the entry and
// returns the budget unit. |it| must be a valid entry; add() guarantees that a menu entry's id is
// in rids_of.
void close_rid(PageTable& t, std::unordered_map<uint64_t, Resource>::iterator it) {
  if (const MenuNode* node = it->second.menu.get()) {
    auto held = t.rids_of.find(node);
    held->second.erase(it->first);
    if (held->second.empty()) t.rids_of.erase(held);
  }
  t.by_rid.erase(it);
  t.budget->resources.give(1);
}

// An unknown or closed id fails as a runtime_error; an id of the wrong JSON type is refused as an
// argument by id_arg.
Resource& resource(PageTable& t, const Invoke& in, const char* key = "rid") {
  const uint64_t rid = id_arg(in, key);
  auto it = t.by_rid.find(rid);
  if (it == t.by_rid.end()) fail("resource id " + std::to_string(rid) + " is closed or unknown");
  return it->second;
}

// Uses "an" only before a capital vowel, which suits the capitalised kind names: "an Image", "a
// Menu". For a list only its first name counts.
std::string with_article(const std::string& noun) {
  return (std::string("AEIOU").find(noun[0]) == std::string::npos ? "a " : "an ") + noun;
}

// Joins the kinds with commas and a final "or". Example: an Image given where {Menu, Submenu} is
// wanted reads "resource id 7 is an Image, not a Menu or Submenu"; the id is read again from |key|
// for the text.
[[noreturn]] void wrong_kind(const Invoke& in, const char* key, Kind got,
                             std::initializer_list<Kind> wanted) {
  std::string list;
  size_t i = 0;
  for (Kind k : wanted) {
    if (i > 0) list += i + 1 == wanted.size() ? " or " : ", ";
    list += kind_name(k);
    ++i;
  }
  fail("resource id " + std::to_string(id_arg(in, key)) + " is " + with_article(kind_name(got)) +
       ", not " + with_article(list));
}

// Returns the node of a resource whose kind is one of |wanted|; any other kind, Image and Tray
// included, fails through wrong_kind.
std::shared_ptr<MenuNode> menu_arg(PageTable& t, const Invoke& in, std::initializer_list<Kind> wanted,
                                   const char* key = "rid") {
  Resource& r = resource(t, in, key);
  if (std::find(wanted.begin(), wanted.end(), r.kind) == wanted.end())
    wrong_kind(in, key, r.kind, wanted);
  return r.menu;
}

// The page's handle for |node|: the one it holds, else a new one.
json item_ref(ShellApp& app, PageTable& t, const std::shared_ptr<MenuNode>& node) {
  // Reuses the largest id the page already holds for the node (the set is ordered, so rbegin is
  // the largest); only a node the page has no id for costs a new one from its budget.
  auto held = t.rids_of.find(node.get());
  const uint64_t rid = held != t.rids_of.end() ? *held->second.rbegin()
                                               : add(app, t, Resource{node->kind, nullptr, node, {}});
  return {{"rid", rid}, {"id", node->id}, {"kind", kind_name(node->kind)}};
}

// ---- images ----

struct DecodeLimit {
  // Filled by the size-prepared handler while the loader runs; decode_image reads it after the
  // write and close.
  explicit DecodeLimit(const Budget& b) : budget(b) {}
  const Budget& budget;
  bool too_large = false;
  int width = 0, height = 0;
  std::optional<Error> over_budget;
};

// Called with the image's declared size before pixel memory is set up. Within the side and pixel
// limits, the RGBA size must also fit what is left of the image budget: 1000 x 1000 needs
// 4,000,000 bytes. This only checks room; page_image takes the bytes later. Any refusal is
// recorded for decode_image to report.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, DecodeLimit* limit) noexcept {
  if (width > 0 && height > 0 && uint32_t(width) <= kMaxImageSide &&
      uint32_t(height) <= kMaxImageSide && uint64_t(width) * uint64_t(height) <= kMaxImagePixels) {
    auto fits = limit->budget.fits(uint64_t(width) * uint64_t(height) * 4);
    if (fits) return;
    limit->over_budget = fits.error();
  } else {
    limit->too_large = true;
    limit->width = width;
    limit->height = height;
  }
  gdk_pixbuf_loader_set_size(loader, 0, 0);  // stops the decoder before it allocates
}

// PNG and JPEG, told by their signatures; refused before decoding when the
// pixels would not fit in |budget|.
Result<Image> decode_image(const std::vector<uint8_t>& bytes, const Budget& budget) {
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const uint8_t kJpeg[] = {0xff, 0xd8, 0xff};
  // The loader type comes from the leading bytes alone; data matching neither signature is refused
  // before a loader exists.
  const char* type = nullptr;
  if (bytes.size() >= sizeof kPng && std::equal(kPng, kPng + sizeof kPng, bytes.begin())) type = "png";
  else if (bytes.size() >= sizeof kJpeg && std::equal(kJpeg, kJpeg + sizeof kJpeg, bytes.begin()))
    type = "jpeg";
  if (!type) return make_error("unsupported image format: expected PNG or JPEG");

  // The loader is fixed to the detected type, so the data is not sniffed again.
  GObjectPtr<GdkPixbufLoader> loader = adopt_gobject(gdk_pixbuf_loader_new_with_type(type, nullptr));
  if (!loader) return make_error(std::string("no ") + type + " decoder");
  DecodeLimit limit(budget);
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &limit);
  GError* error = nullptr;
  // close runs only after a successful write. On any failure close is called once more with no
  // error out-parameter, so the loader is closed before release and |error| keeps the first error.
  bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error) &&
            gdk_pixbuf_loader_close(loader.get(), &error);
  if (!ok) gdk_pixbuf_loader_close(loader.get(), nullptr);
  // The handler points at |limit| on this stack frame, so it is disconnected before the frame
  // ends.
  g_signal_handlers_disconnect_by_data(loader.get(), &limit);
  std::string message = error ? error->message : "";
  if (error) g_error_free(error);
  // Size refusals are reported ahead of any decoder error.
  if (limit.over_budget) return *limit.over_budget;
  if (limit.too_large)
    return make_error("the image is too large: " + std::to_string(limit.width) + " x " +
                      std::to_string(limit.height) + " pixels");
  // The loader keeps ownership of the pixbuf; rgba_of copies its pixels before the loader is
  // released at return.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;  // transfer none
  if (!pixbuf) return make_error("cannot decode the image" + (message.empty() ? "" : ": " + message));

  return rgba_of(pixbuf);
}

Result<std::vector<uint8_t>> read_image_file(const std::string& path) {
  // O_NONBLOCK keeps open() from waiting on a FIFO before fstat can reject it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return make_error(io_error_text(errno));
  struct stat st {};
  std::vector<uint8_t> bytes;
  std::optional<Error> error;
  // Only regular files: a device or a pipe could be read forever.
  if (fstat(fd, &st) != 0) error = make_error(io_error_text(errno));
  else if (!S_ISREG(st.st_mode)) error = make_error("not a file: " + path);
  else if (st.st_size > kMaxImageFile) error = make_error("the image file is too large");
  // Reads up to the size fstat gave, retrying on EINTR; a read of zero ends early if the file
  // shrank, and the bytes read so far are kept.
  if (!error) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = make_error(io_error_text(errno));
        break;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
  }
  // Closed on every path once open() succeeded.
  close(fd);
  if (error) return *error;
  return bytes;
}

// Each element must be an unsigned JSON integer up to 255; negative numbers, fractions and
// non-numbers are refused as arguments.
std::vector<uint8_t> bytes_value(const Invoke& in, const char* key, const json& v) {
  if (!v.is_array())
    refuse(in, key, std::string("invalid type: ") + v.type_name() + ", expected a sequence of bytes");
  std::vector<uint8_t> out;
  out.reserve(v.size());
  for (const auto& b : v) {
    if (!b.is_number_unsigned() || b.get<uint64_t>() > 255)
      refuse(in, key, "expected a sequence of bytes (integers 0 to 255)");
    out.push_back(static_cast<uint8_t>(b.get<uint64_t>()));
  }
  return out;
}

// The member must be an unsigned integer from 1 to 8192; missing, zero, negative or fractional
// values are refused.
uint32_t side_value(const Invoke& in, const json& v, const char* member, const char* key) {
  auto it = v.find(member);
  if (it == v.end() || !it->is_number_unsigned() || it->get<uint64_t>() == 0 ||
      it->get<uint64_t>() > kMaxImageSide)
    refuse(in, key, std::string("`") + member + "` must be a whole number from 1 to " +
                        std::to_string(kMaxImageSide));
  return static_cast<uint32_t>(it->get<uint64_t>());
}

// Raw pixels: {rgba, width, height}, rows from the top.
Image rgba_value(const PageTable& t, const Invoke& in, const json& v, const char* key) {
  Image image;
  image.width = side_value(in, v, "width", key);
  image.height = side_value(in, v, "height", key);
  if (uint64_t{image.width} * image.height > kMaxImagePixels) refuse(in, key, "the image is too large");
  if (auto fits = t.budget->image_bytes.fits(uint64_t{image.width} * image.height * 4); !fits)
    fail(fits.error().message);
  auto rgba = v.find("rgba");
  if (rgba == v.end()) refuse(in, key, "missing field `rgba`");
  image.rgba = bytes_value(in, key, *rgba);
  const size_t want = size_t{image.width} * image.height * 4;
  if (image.rgba.size() != want)
    refuse(in, key, "expected " + std::to_string(want) + " RGBA bytes for " +
                        std::to_string(image.width) + " x " + std::to_string(image.height) +
                        " pixels, got " + std::to_string(image.rgba.size()));
  return image;
}

// An image the page made. It counts against the page's budget for as long
// as anything holds it (a resource id, a menu item, an icon), also after
// the page's table has gone.
std::shared_ptr<const Image> page_image(PageTable& t, Result<Image> image) {
  // A failed read or decode becomes the call's runtime_error text.
  if (!image) fail(image.error().message);
  const uint64_t bytes = image->rgba.size();
  if (auto taken = t.budget->image_bytes.take(bytes); !taken) fail(taken.error().message);
  std::weak_ptr<PageBudget> budget = t.budget;
  return std::shared_ptr<const Image>(new Image(std::move(*image)), [budget, bytes](const Image* i) {
    if (auto b = budget.lock()) b->image_bytes.give(bytes);
    delete i;
  });
}

std::shared_ptr<const Image> decoded(PageTable& t, const std::vector<uint8_t>& bytes) {
  return page_image(t, decode_image(bytes, t.budget->image_bytes));
}

std::shared_ptr<const Image> image_from_path(PageTable& t, const std::string& path) {
  auto bytes = read_image_file(path);
  if (!bytes) fail(bytes.error().message);
  return decoded(t, *bytes);
}

// An image where an operation takes one: the id of an image resource, a
// path, the bytes of a PNG or JPEG file, or {rgba, width, height}. Null or
// absent: none.
std::shared_ptr<const Image> image_arg(PageTable& t, const Invoke& in, const char* key) {
  // The JSON type picks the source: a number is a resource id, a string a path, an array the bytes
  // of a file, an object raw pixels. Every form but the id charges a new image to the page's
  // budget; the id shares an image already charged.
  auto it = in.args.find(key);
  if (it == in.args.end() || it->is_null()) return nullptr;
  const json& v = *it;
  if (v.is_number()) {
    Resource& r = resource(t, in, key);
    if (r.kind != Kind::Image) wrong_kind(in, key, r.kind, {Kind::Image});
    return r.image;
  }
  if (v.is_string()) return image_from_path(t, v.get<std::string>());
  if (v.is_array()) return decoded(t, bytes_value(in, key, v));
  if (v.is_object()) return page_image(t, rgba_value(t, in, v, key));
  refuse(in, key, "expected an image: a resource id, a path, the bytes of a file, or {rgba, width, height}");
}

std::shared_ptr<const Image> image_resource(PageTable& t, const Invoke& in) {
  Resource& r = resource(t, in);
  if (r.kind != Kind::Image) wrong_kind(in, "rid", r.kind, {Kind::Image});
  return r.image;
}

// The image's bytes are already charged; if the id does not fit, the Resource holding the image is
// destroyed during unwinding and its bytes go back.
void answer_image(ShellApp& app, PageTable& t, Invoke& in, std::shared_ptr<const Image> image) {
  in.reply.resolve(add(app, t, Resource{Kind::Image, std::move(image), nullptr, {}}));
}

// Reads rgba, width and height from the top-level arguments, reporting problems under `rgba`.
void image_new(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  answer_image(app, t, in, page_image(t, rgba_value(t, in, in.args, "rgba")));
}

void image_from_bytes(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  answer_image(app, t, in, decoded(t, bytes_value(in, "bytes", require(in, "bytes"))));
}

void image_from_path(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  answer_image(app, t, in, image_from_path(t, text_arg(in, "path")));
}

// The pixels as a JSON array of numbers, written directly: as a JSON value
// each byte would take sixteen. The text counts against what is left of
// the page's image budget.
void image_rgba(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  auto image = image_resource(t, in);
  // Example: bytes {7, 42, 255} give 2 + (1+1) + (2+1) + (3+1) - 1 = 10 characters, "[7,42,255]".
  uint64_t length = 2;  // []
  for (uint8_t b : image->rgba) length += (b >= 100 ? 3 : b >= 10 ? 2 : 1) + 1;
  if (!image->rgba.empty()) --length;  // commas between
  // Only room is checked, nothing is taken: the text is not kept after the reply.
  if (auto fits = t.budget->image_bytes.fits(length); !fits) fail(fits.error().message);
  std::string text;
  text.reserve(length);
  text += '[';
  // Room for three digits and the terminator.
  char digits[4];
  for (size_t i = 0; i < image->rgba.size(); ++i) {
    if (i) text += ',';
    const int n = std::snprintf(digits, sizeof digits, "%u", unsigned{image->rgba[i]});
    text.append(digits, static_cast<size_t>(n));
  }
  text += ']';
  in.reply.resolve_text(std::move(text));
}

void image_size(ShellApp& app, Invoke& in) {
  auto image = image_resource(table(app, in), in);
  in.reply.resolve({{"width", image->width}, {"height", image->height}});
}

// PNG bytes of an image, for dbusmenu's icon-data.
std::vector<uint8_t> png_of(const Image& image) {
  // Wraps the image's own pixels without copying and with no destroy function, so |image| must
  // outlive the pixbuf; rows lie width * 4 bytes apart. An empty result means the save failed, and
  // callers then set no icon.
  GObjectPtr<GdkPixbuf> pixbuf = adopt_gobject(gdk_pixbuf_new_from_data(
      image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height),
      int(image.width * 4), nullptr, nullptr));
  gchar* buffer = nullptr;
  gsize size = 0;
  std::vector<uint8_t> out;
  if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr))
    out.assign(buffer, buffer + size);
  // g_free accepts null, so this runs whether or not the save succeeded.
  g_free(buffer);
  return out;
}

// ---- accelerators ----

// "CmdOrCtrl+Shift+K", "Alt+F4", "Ctrl+Plus": modifiers, then one key.
Accelerator parse_accelerator(const Invoke& in, const std::string& text) {
  // The CmdOrCtrl spellings map to Control; Cmd, Command, Meta and Super to Super; Alt and Option
  // to Mod1. Keys are lower-case, matched after lowering each part.
  static const std::map<std::string, GdkModifierType> kMods = {
      {"shift", GDK_SHIFT_MASK},        {"ctrl", GDK_CONTROL_MASK},
      {"control", GDK_CONTROL_MASK},    {"cmdorctrl", GDK_CONTROL_MASK},
      {"cmdorcontrol", GDK_CONTROL_MASK}, {"commandorctrl", GDK_CONTROL_MASK},
      {"commandorcontrol", GDK_CONTROL_MASK}, {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},        {"super", GDK_SUPER_MASK},
      {"cmd", GDK_SUPER_MASK},          {"command", GDK_SUPER_MASK},
      {"meta", GDK_SUPER_MASK},
  };
  // Lower-case key names; the Arrow names and the plain direction names share keyvals.
  static const std::map<std::string, guint> kKeys = {
      {"space", GDK_KEY_space},       {"tab", GDK_KEY_Tab},
      {"enter", GDK_KEY_Return},      {"return", GDK_KEY_Return},
      {"escape", GDK_KEY_Escape},     {"esc", GDK_KEY_Escape},
      {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},     {"home", GDK_KEY_Home},
      {"end", GDK_KEY_End},           {"pageup", GDK_KEY_Page_Up},
      {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},
      {"down", GDK_KEY_Down},         {"left", GDK_KEY_Left},
      {"right", GDK_KEY_Right},       {"arrowup", GDK_KEY_Up},
      {"arrowdown", GDK_KEY_Down},    {"arrowleft", GDK_KEY_Left},
      {"arrowright", GDK_KEY_Right},  {"plus", GDK_KEY_plus},
      {"minus", GDK_KEY_minus},       {"comma", GDK_KEY_comma},
      {"period", GDK_KEY_period},
  };
  std::vector<std::string> parts;
  std::string rest = text;
  // A trailing "++" names the plus key.
  std::string key;
  // Example: "Ctrl++" leaves "Ctrl" to split and the plus key as the key; a bare "++" leaves
  // nothing to split, so there are no modifiers.
  if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "++") == 0) {
    key = "+";
    rest.resize(rest.size() - 2);
  }
  size_t start = 0;
  // Splits on '+'. An empty text gives no parts; "Ctrl+" gives "Ctrl" and an empty last part, both
  // refused below as having no key.
  while (!rest.empty() && start <= rest.size()) {
    size_t plus = rest.find('+', start);
    parts.push_back(rest.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (key.empty()) {
    if (parts.empty() || parts.back().empty())
      refuse(in, "accelerator", "no key in `" + text + "`");
    key = parts.back();
    parts.pop_back();
  }
  Accelerator a;
  a.text = text;
  // Every part before the key must be a known modifier, case-insensitively; a repeated modifier is
  // OR-ed in again with no effect.
  for (const auto& part : parts) {
    GUniquePtr<char> lower(g_ascii_strdown(part.c_str(), -1));
    auto mod = kMods.find(lower.get());
    if (mod == kMods.end()) refuse(in, "accelerator", "unknown modifier `" + part + "` in `" + text + "`");
    a.mods = GdkModifierType(a.mods | mod->second);
  }
  GUniquePtr<char> lower(g_ascii_strdown(key.c_str(), -1));
  // Named keys first, then F1 to F24 written as F and one or two digits ("F4", "f12"), then any
  // single character. "F0" and "F25" get no keyval and are refused; a lone "F" falls through to
  // the single-character case and names the letter.
  if (auto named = kKeys.find(lower.get()); named != kKeys.end()) {
    a.key = named->second;
  } else if (lower.get()[0] == 'f' && key.size() <= 3 && g_ascii_isdigit(key[1]) &&
             (key.size() == 2 || g_ascii_isdigit(key[2]))) {
    const int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 24) a.key = GDK_KEY_F1 + guint(n - 1);
  } else if (g_utf8_validate(key.c_str(), -1, nullptr) && g_utf8_strlen(key.c_str(), -1) == 1) {
    // Letters are stored lower-case, so "K" and "k" give the same keyval.
    a.key = gdk_keyval_to_lower(gdk_unicode_to_keyval(g_utf8_get_char(key.c_str())));
  }
  // A key still at zero matched no branch above; VoidSymbol is refused as well.
  if (!a.key || a.key == GDK_KEY_VoidSymbol)
    refuse(in, "accelerator", "unknown key `" + key + "` in `" + text + "`");
  return a;
}

// Absent or null gives no accelerator, which in menu_set_accelerator also clears one.
std::optional<Accelerator> accelerator_arg(const Invoke& in) {
  auto text = optional_text_arg(in, "accelerator");
  if (!text) return std::nullopt;
  return parse_accelerator(in, *text);
}

// ---- predefined items ----

struct Predefined {
  const char* name;
  const char* text;
};

// What this desktop can do for a page. Minimize and Fullscreen are left
// out: the capability grants pages neither operation.
constexpr Predefined kPredefined[] = {
    {"Separator", ""},     {"Copy", "Copy"},   {"Cut", "Cut"},
    {"Paste", "Paste"},    {"SelectAll", "Select All"}, {"Undo", "Undo"},
    {"Redo", "Redo"},      {"Maximize", "Maximize"},    {"Hide", "Hide"},
    {"CloseWindow", "Close Window"}, {"Quit", "Quit"},  {"About", "About"},
};

// A linear search of the twelve entries; null for any other name.
const Predefined* find_predefined(const std::string& name) {
  for (const auto& p : kPredefined)
    if (name == p.name) return &p;
  return nullptr;
}

// Acts only while the node's page is still the one in its window. Editing names go to WebKit's
// command of the same name on that view; Maximize toggles, but only on a resizable window; Hide
// and CloseWindow errors are dropped, as nothing waits for them.
void run_predefined(ShellApp& app, const MenuNode& node) {
  WindowState* w = app.find(node.owner.label);
  if (!w || w->view != node.owner.view) return;
  const std::string& p = node.predefined;
  if (p == "Copy" || p == "Cut" || p == "Paste" || p == "SelectAll" || p == "Undo" || p == "Redo") {
    // WebKit's editing commands carry the same names.
    webkit_web_view_execute_editing_command(w->view, p.c_str());
  } else if (p == "Maximize") {
    if (!w->resizable) return;
    if (gtk_window_is_maximized(w->window)) gtk_window_unmaximize(w->window);
    else gtk_window_maximize(w->window);
  } else if (p == "Hide") {
    (void)app.window_do(w->label, WindowOp::Hide);
  } else if (p == "CloseWindow") {
    (void)app.window_do(w->label, WindowOp::Close);
  } else if (p == "Quit") {
    app.exit(0);
  } else if (p == "About") {
    // The About dialog shows the configured product name and version over the owner's window.
    const auto& config = app.context().config;
    gtk_show_about_dialog(w->window, "program-name", config.product_name.c_str(), "version",
                          config.version.c_str(), nullptr);
  }
}

// ---- choosing a menu entry ----

void refresh_trays(ShellApp& app);

// A Check entry flips its own state before the event is sent, and tray menus are redrawn so they
// show it; the event carries only the node's id. Predefined entries run their action and send no
// event.
void activate(ShellApp& app, MenuNode& node) {
  WindowState* w = app.find(node.owner.label);
  if (!w || w->view != node.owner.view) return;  // its page has gone
  if (node.kind == Kind::Predefined) return run_predefined(app, node);
  if (node.kind == Kind::Check) {
    node.checked = !node.checked;
    refresh_trays(app);
  }
  (void)app.emit_to(node.owner.label, kMenuEvent, json{{"id", node.id}});
}

// Chosen entries act from the loop, after the menu or the D-Bus call that
// chose them is done with.
void post_activation(const std::weak_ptr<MenuNode>& weak) noexcept {
  // The node is held weakly, so one released before the loop reaches it is skipped. App::post may
  // throw, and nothing may cross back into the GTK or dbusmenu C callbacks, hence noexcept and the
  // catch.
  try {
    App::post([weak](App& app) {
      if (auto node = weak.lock()) activate(static_cast<ShellApp&>(app), *node);
    });
  } catch (...) {
    // Out of memory: the choice is lost, the menu goes on.
  }
}

// Destroy notify for the weak pointer each connected handler owns; GObject calls it when the
// handler goes with its widget or menu item.
void delete_weak(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<MenuNode>*>(data); }

void on_popup_item_activate(GtkMenuItem*, std::weak_ptr<MenuNode>* node) noexcept {
  post_activation(*node);
}

void on_tray_item_activated(DbusmenuMenuitem*, guint, std::weak_ptr<MenuNode>* node) noexcept {
  post_activation(*node);
}

// ---- drawing menus: GTK popups and dbusmenu ----

bool draws_as_separator(const MenuNode& n) {
  return n.kind == Kind::Predefined && n.predefined == "Separator";
}

GtkWidget* gtk_menu_of(const MenuNode& menu, int& budget);

// Draws like the generic popup builder, except that the accelerator comes already parsed and the
// pixbuf wraps the icon's own bytes without copying; the scaled pixbuf is a separate copy.
GtkWidget* gtk_item_of(const std::shared_ptr<MenuNode>& node, int& budget) {
  const MenuNode& n = *node;
  if (draws_as_separator(n)) return gtk_separator_menu_item_new();
  GtkWidget* item = n.kind == Kind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* label = gtk_accel_label_new(n.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  if (n.accelerator)
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), n.accelerator->key, n.accelerator->mods);
  if (n.kind == Kind::Icon && n.icon) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GObjectPtr<GdkPixbuf> pixbuf = adopt_gobject(gdk_pixbuf_new_from_data(
        n.icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(n.icon->width), int(n.icon->height),
        int(n.icon->width * 4), nullptr, nullptr));
    // Starting value for the side, used if the lookup leaves it untouched.
    int side = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &side, nullptr);
    GObjectPtr<GdkPixbuf> scaled =
        adopt_gobject(gdk_pixbuf_scale_simple(pixbuf.get(), side, side, GDK_INTERP_BILINEAR));
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled.get()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  if (n.kind == Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), n.checked);
  gtk_widget_set_sensitive(item, n.enabled);
  // Each activatable entry owns a heap weak pointer, freed by delete_weak with the handler;
  // submenu items get no handler.
  if (n.kind == Kind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), gtk_menu_of(n, budget));
  } else {
    g_signal_connect_data(item, "activate", G_CALLBACK(on_popup_item_activate),
                          new std::weak_ptr<MenuNode>(node), delete_weak, GConnectFlags(0));
  }
  return item;
}

// One budget spans the whole tree. Example: with 1000 entries and a 30-entry submenu listed 50
// times, each listing costs 31, so 32 listings draw fully (992), the 33rd draws 7 of its entries,
// and the rest are left out.
GtkWidget* gtk_menu_of(const MenuNode& menu, int& budget) {
  GtkWidget* shell = gtk_menu_new();
  for (const auto& child : menu.items) {
    if (--budget < 0) break;
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_item_of(child, budget));
  }
  gtk_widget_show_all(shell);
  return shell;
}

// The dbusmenu shortcut is an array of key combinations, each an array of names; one combination
// is built, modifiers in a fixed order, then the keyval's name. Example: Ctrl+Shift+K gives
// [["Control", "Shift", "k"]].
GVariant* shortcut_variant(const Accelerator& a) {
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  if (a.mods & GDK_CONTROL_MASK) g_variant_builder_add(&keys, "s", "Control");
  if (a.mods & GDK_MOD1_MASK) g_variant_builder_add(&keys, "s", "Alt");
  if (a.mods & GDK_SHIFT_MASK) g_variant_builder_add(&keys, "s", "Shift");
  if (a.mods & GDK_SUPER_MASK) g_variant_builder_add(&keys, "s", "Super");
  const char* name = gdk_keyval_name(a.key);
  g_variant_builder_add(&keys, "s", name ? name : "");
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&all, g_variant_builder_end(&keys));
  return g_variant_builder_end(&all);
}

void add_dbus_children(DbusmenuMenuitem* parent, const MenuNode& menu, int& budget);

// Mirrors gtk_item_of for notification-area menus: the same state as dbusmenu properties, the icon
// sent as PNG bytes. The returned item carries the one reference dbusmenu_menuitem_new gave.
DbusmenuMenuitem* dbus_item_of(const std::shared_ptr<MenuNode>& node, int& budget) {
  const MenuNode& n = *node;
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  if (draws_as_separator(n)) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    return item;
  }
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, n.text.c_str());
  dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, n.enabled);
  if (n.kind == Kind::Check) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
    dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       n.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
  // A failed PNG encoding leaves the entry without an icon.
  if (n.kind == Kind::Icon && n.icon) {
    std::vector<uint8_t> png = png_of(*n.icon);
    if (!png.empty())
      dbusmenu_menuitem_property_set_byte_array(item, DBUSMENU_MENUITEM_PROP_ICON_DATA, png.data(),
                                                png.size());
  }
  if (n.accelerator)
    dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                           shortcut_variant(*n.accelerator));
  if (n.kind == Kind::Submenu) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                   DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    add_dbus_children(item, n, budget);
  } else {
    g_signal_connect_data(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                          G_CALLBACK(on_tray_item_activated), new std::weak_ptr<MenuNode>(node),
                          delete_weak, GConnectFlags(0));
  }
  return item;
}

// Uses the same budget rule as gtk_menu_of: each child costs one before it is drawn.
void add_dbus_children(DbusmenuMenuitem* parent, const MenuNode& menu, int& budget) {
  for (const auto& child : menu.items) {
    if (--budget < 0) break;
    DbusmenuMenuitem* item = dbus_item_of(child, budget);
    dbusmenu_menuitem_child_append(parent, item);  // the parent takes a reference
    // Drops the reference dbusmenu_menuitem_new gave, leaving the parent's as the only one.
    g_object_unref(item);
  }
}

// The root is a container for the top-level items; the returned pointer owns its reference.
GObjectPtr<DbusmenuMenuitem> dbus_menu_of(const MenuNode& menu) {
  GObjectPtr<DbusmenuMenuitem> root = adopt_gobject(dbusmenu_menuitem_new());
  int budget = kMaxMenuEntries;
  add_dbus_children(root.get(), menu, budget);
  return root;
}

// Absent or null gives nullopt; any other non-boolean is refused by bool_arg.
std::optional<bool> optional_bool_arg(const Invoke& in, const char* key) {
  auto it = in.args.find(key);
  if (it == in.args.end() || it->is_null()) return std::nullopt;
  return bool_arg(in, key);
}

// ---- notification-area icons ----

StatusNotifierItem* tray_by_serial(ShellApp& app, uint64_t serial) {
  // Scans every icon, the program's included; null once the icon has been removed.
  for (auto& t : app.trays())
    if (t->serial() == serial) return t.get();
  return nullptr;
}

// Scans every icon; tray_new refuses an id already in use.
StatusNotifierItem* tray_by_id(ShellApp& app, const std::string& id) {
  for (auto& t : app.trays())
    if (t->id() == id) return t.get();
  return nullptr;
}

// Records |menu| as shown and rebuilds the icon's whole dbusmenu tree from it; a null menu only
// clears the record and leaves the icon's current menu in place.
void show_menu(StatusNotifierItem& item, TrayState& s, std::shared_ptr<MenuNode> menu) {
  s.shown = std::move(menu);
  if (s.shown) item.set_menu_root(dbus_menu_of(*s.shown).get());
}

// Changes are not traced to the icons that show the changed node, so every icon showing a page's
// menu is rebuilt, once per change; icons whose serial is no longer found are skipped.
void refresh_trays(ShellApp& app) {
  for (auto& [serial, s] : state(app).trays)
    if (s.shown)
      if (StatusNotifierItem* item = tray_by_serial(app, serial)) show_menu(*item, s, s.shown);
}

// Forgets what pages did to the icon, then drops every icon with that serial from the app's list.
void remove_tray(ShellApp& app, uint64_t serial) {
  state(app).trays.erase(serial);
  std::erase_if(app.trays(), [&](const auto& t) { return t->serial() == serial; });
}

// The id must name an icon handle; the icon is found by serial and fails, naming the kept id, once
// it has been removed by id or with its maker's page.
StatusNotifierItem& tray_arg(ShellApp& app, PageTable& t, const Invoke& in) {
  Resource& r = resource(t, in);
  if (r.kind != Kind::Tray) wrong_kind(in, "rid", r.kind, {Kind::Tray});
  StatusNotifierItem* item = tray_by_serial(app, r.tray.serial);
  if (!item) fail("the notification-area icon `" + r.tray.id + "` has been removed");
  return *item;
}

// Clicks go only to the page that made the icon, and only while that page is still the one in its
// window.
void on_tray_click(ShellApp& app, const Owner& maker, const std::string& id, const TrayClick& click) {
  WindowState* w = app.find(maker.label);
  if (!w || w->view != maker.view) return;
  (void)app.emit_to(maker.label, kTrayEvent,
                    json{{"id", id},
                         {"type", "Click"},
                         {"button", click.button},
                         {"position", {{"x", click.x}, {"y", click.y}}}});
}

std::shared_ptr<MenuNode> optional_menu_arg(PageTable& t, const Invoke& in, const char* key) {
  auto it = in.args.find(key);
  if (it == in.args.end() || it->is_null()) return nullptr;
  return menu_arg(t, in, {Kind::Menu, Kind::Submenu}, key);
}

// The id's budget is checked before anything is made, arguments are read before the icon exists,
// and the icon's state is complete before add() runs last. A failure before add() releases the
// charged image with the locals.
void tray_new(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  // The icon's handle must fit before the icon is made.
  if (auto fits = t.budget->resources.fits(1); !fits) fail(fits.error().message);
  auto id = optional_text_arg(in, "id");
  std::shared_ptr<const Image> icon = image_arg(t, in, "icon");
  std::shared_ptr<MenuNode> menu = optional_menu_arg(t, in, "menu");
  TrayOptions options;
  // Without an id the icon is named after the rid it will get, since nothing between here and
  // add() draws an id: for next_rid 12, "tray-12" with rid 12.
  options.id = id ? *id : "tray-" + std::to_string(state(app).next_rid);
  // Only an explicitly empty id reaches this refusal.
  if (options.id.empty()) refuse(in, "id", "an icon needs a non-empty id");
  // Ids name icons across all pages and the program; a duplicate fails.
  if (tray_by_id(app, options.id))
    fail("a notification-area icon with the id `" + options.id + "` already exists");
  if (icon) options.icon = *icon;
  options.tooltip = optional_text_arg(in, "tooltip").value_or("");
  options.title = optional_text_arg(in, "title").value_or("");
  options.menu_on_left_click = optional_bool_arg(in, "showMenuOnLeftClick").value_or(true);

  auto made = StatusNotifierItem::create(options, nullptr);
  if (!made) fail(made.error().message);
  StatusNotifierItem& item = **made;
  const Owner maker = t.owner;
  // The handler captures the maker and id by value and reaches the app through g_app, so it never
  // touches the page's table and does nothing once g_app is null.
  item.set_click_handler([maker, id = options.id](const TrayClick& click) {
    if (ShellApp* shell = g_app.load()) on_tray_click(*shell, maker, id, click);
  });
  TrayState& s = state(app).trays[item.serial()];
  s.maker = maker;
  s.initial = menu;
  // Holding the image here keeps it charged to its page while the icon shows it.
  s.icon = icon;
  show_menu(item, s, menu);
  const uint64_t serial = item.serial();
  // |made| is empty after this; the icon now lives in the app's list, and |item| still refers to
  // it.
  app.trays().push_back(std::move(*made));
  // made_here marks the one handle whose closing removes the icon.
  const uint64_t rid = add(app, t, Resource{Kind::Tray, nullptr, nullptr, {options.id, serial, true}});
  in.reply.resolve({{"rid", rid}, {"id", options.id}});
}

// Any icon can be found, the program's included; the handle does not own it, so closing the handle
// leaves the icon. A missing id resolves to null rather than failing.
void tray_get_by_id(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  StatusNotifierItem* item = tray_by_id(app, text_arg(in, "id"));
  if (!item) return in.reply.resolve(nullptr);
  in.reply.resolve(add(app, t, Resource{Kind::Tray, nullptr, nullptr, {item->id(), item->serial(), false}}));
}

// No maker check is made: any icon with the id is removed, and handles still naming it then fail
// in tray_arg.
void tray_remove_by_id(ShellApp& app, Invoke& in) {
  const std::string id = text_arg(in, "id");
  StatusNotifierItem* item = tray_by_id(app, id);
  if (!item) fail("no notification-area icon with the id `" + id + "`");
  remove_tray(app, item->serial());
  in.reply.resolve(nullptr);
}

// A null or absent image clears the icon with an empty Image. For the program's own icon this
// creates its TrayState entry, with no maker.
void tray_set_icon(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  StatusNotifierItem& item = tray_arg(app, t, in);
  auto icon = image_arg(t, in, "icon");
  item.set_icon(icon ? *icon : Image{});
  state(app).trays[item.serial()].icon = std::move(icon);
  in.reply.resolve(nullptr);
}

// Clearing removes the icon's menu altogether; unlike release_page, it does not bring back the
// menu given to `new`.
void tray_set_menu(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  StatusNotifierItem& item = tray_arg(app, t, in);
  std::shared_ptr<MenuNode> menu = optional_menu_arg(t, in, "menu");
  TrayState& s = state(app).trays[item.serial()];
  if (menu) show_menu(item, s, menu);
  else {
    s.shown = nullptr;
    item.set_menu_root(nullptr);
  }
  in.reply.resolve(nullptr);
}

void tray_set_tooltip(ShellApp& app, Invoke& in) {
  StatusNotifierItem& item = tray_arg(app, table(app, in), in);
  item.set_tooltip(optional_text_arg(in, "tooltip").value_or(""));
  in.reply.resolve(nullptr);
}

void tray_set_title(ShellApp& app, Invoke& in) {
  StatusNotifierItem& item = tray_arg(app, table(app, in), in);
  item.set_title(optional_text_arg(in, "title").value_or(""));
  in.reply.resolve(nullptr);
}

void tray_set_visible(ShellApp& app, Invoke& in) {
  StatusNotifierItem& item = tray_arg(app, table(app, in), in);
  item.set_visible(bool_arg(in, "visible"));
  in.reply.resolve(nullptr);
}

void tray_set_show_menu_on_left_click(ShellApp& app, Invoke& in) {
  StatusNotifierItem& item = tray_arg(app, table(app, in), in);
  item.set_menu_on_left_click(bool_arg(in, "onLeft"));
  in.reply.resolve(nullptr);
}

// The icon is sent as pixels and no file is written, so a template flag
// (a macOS notion) and a folder for icon files change nothing here.
void tray_set_icon_as_template(ShellApp& app, Invoke& in) {
  // The handle is still checked and the argument still read, so a closed handle or a bad argument
  // is refused.
  tray_arg(app, table(app, in), in);
  (void)bool_arg(in, "asTemplate");
  in.reply.resolve(nullptr);
}

void tray_set_temp_dir_path(ShellApp& app, Invoke& in) {
  tray_arg(app, table(app, in), in);
  (void)optional_text_arg(in, "path");
  in.reply.resolve(nullptr);
}

// ---- menus ----

std::vector<std::shared_ptr<MenuNode>> items_arg(PageTable& t, const Invoke& in,
                                                 const MenuNode& parent) {
  const json& v = require(in, "items");
  if (!v.is_array())
    refuse(in, "items",
           std::string("invalid type: ") + v.type_name() + ", expected a sequence of resource ids");
  std::vector<std::shared_ptr<MenuNode>> out;
  const size_t above = levels_above(parent);
  std::unordered_map<const MenuNode*, Placing> placed;  // an item may be listed many times
  for (const auto& entry : v) {
    if (!entry.is_number_unsigned()) refuse(in, "items", "expected a sequence of resource ids");
    const uint64_t rid = entry.get<uint64_t>();
    auto it = t.by_rid.find(rid);
    if (it == t.by_rid.end()) fail("resource id " + std::to_string(rid) + " is closed or unknown");
    if (!it->second.menu || !is_menu_item(it->second.kind))
      fail("resource id " + std::to_string(rid) + " is " + with_article(kind_name(it->second.kind)) +
           ", not a menu item");
    const MenuNode* item = it->second.menu.get();
    auto known = placed.find(item);
    if (known == placed.end()) known = placed.emplace(item, can_place(parent, above, *item)).first;
    switch (known->second) {
      case Placing::Fits:
        break;
      case Placing::HoldsMenu:  // a submenu inside itself would be drawn forever
        fail("resource id " + std::to_string(rid) + " contains this menu");
      case Placing::TooDeep:
        fail("resource id " + std::to_string(rid) + " would nest menus too deeply: at most " +
             std::to_string(kMaxMenuDepth) + " menus one inside the other");
    }
    // The list shares the page's node itself, so later changes to it show wherever it is placed.
    out.push_back(it->second.menu);
  }
  return out;
}

// Image and TrayIcon are not accepted here; those come from their own operations.
Kind kind_arg(const Invoke& in) {
  const std::string k = text_arg(in, "kind");
  for (Kind kind : {Kind::Menu, Kind::Submenu, Kind::MenuItem, Kind::Check, Kind::Icon, Kind::Predefined})
    if (k == kind_name(kind)) return kind;
  refuse(in, "kind", "unknown kind `" + k + "`: expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
}

json made(uint64_t rid, const MenuNode& node) { return {{"rid", rid}, {"id", node.id}}; }

// Menu takes only items. Predefined needs a known item name and may change its text. The other
// kinds need text and take enabled, checked for Check, an accelerator except for Submenu, and an
// image for Icon. The rid is taken last, so a refused argument costs no id.
void menu_new(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  auto node = std::make_shared<MenuNode>();
  node->kind = kind_arg(in);
  node->owner = t.owner;
  const auto id = optional_text_arg(in, "id");
  switch (node->kind) {
    case Kind::Menu:
      break;
    case Kind::Predefined: {
      const std::string name = text_arg(in, "item");
      const Predefined* p = find_predefined(name);
      if (!p) {
        std::string names;
        for (const auto& q : kPredefined) names += std::string(names.empty() ? "" : ", ") + q.name;
        refuse(in, "item", "`" + name + "` is not a predefined item here; expected one of " + names);
      }
      node->predefined = p->name;
      // About defaults to "About " and the product name; every other predefined entry to its text
      // from kPredefined.
      node->text = optional_text_arg(in, "text").value_or(
          node->predefined == "About" ? "About " + app.context().config.product_name : p->text);
      break;
    }
    default:
      node->text = text_arg(in, "text");
      node->enabled = optional_bool_arg(in, "enabled").value_or(true);
      if (node->kind == Kind::Check) node->checked = optional_bool_arg(in, "checked").value_or(false);
      if (node->kind != Kind::Submenu) node->accelerator = accelerator_arg(in);
      if (node->kind == Kind::Icon) node->icon = image_arg(t, in, "icon");
  }
  if ((node->kind == Kind::Menu || node->kind == Kind::Submenu) && in.args.contains("items") &&
      !in.args["items"].is_null())
    insert_items(*node, 0, items_arg(t, in, *node));
  const uint64_t rid = add(app, t, Resource{node->kind, nullptr, node, {}});
  // Without an id the node is named after its rid: rid 12 gives "12".
  node->id = id.value_or(std::to_string(rid));
  in.reply.resolve(made(rid, *node));
}

std::shared_ptr<MenuNode> new_node(const Owner& owner, Kind kind, std::string text) {
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->owner = owner;
  node->text = std::move(text);
  return node;
}

// Builds File, Edit, Window and Help submenus of predefined entries under one Menu. The counter
// keeps repeated names apart: the two CloseWindow entries become "default-CloseWindow-1" and
// "default-CloseWindow-13", and Edit's separators "default-Separator-5" and "default-Separator-9".
// Only the root gets an id, so the menu costs one unit of budget.
void menu_create_default(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  int serial = 0;
  // find_predefined never returns null for the names listed below.
  auto predefined = [&](const char* name) {
    auto node = new_node(t.owner, Kind::Predefined, find_predefined(name)->text);
    node->predefined = name;
    if (node->predefined == "About") node->text = "About " + app.context().config.product_name;
    node->id = "default-" + std::string(name) + "-" + std::to_string(++serial);
    return node;
  };
  auto submenu = [&](const char* text, std::initializer_list<const char*> names) {
    auto node = new_node(t.owner, Kind::Submenu, text);
    node->id = "default-" + std::string(text);
    for (const char* name : names) insert_items(*node, node->items.size(), {predefined(name)});
    return node;
  };
  auto menu = new_node(t.owner, Kind::Menu, "");
  menu->id = "default";
  insert_items(*menu, 0, {
      submenu("File", {"CloseWindow", "Quit"}),
      submenu("Edit", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "Separator", "SelectAll"}),
      submenu("Window", {"Maximize", "Separator", "CloseWindow"}),
      submenu("Help", {"About"}),
  });
  const uint64_t rid = add(app, t, Resource{Kind::Menu, nullptr, menu, {}});
  in.reply.resolve(made(rid, *menu));
}

std::shared_ptr<MenuNode> container_arg(PageTable& t, const Invoke& in) {
  return menu_arg(t, in, {Kind::Menu, Kind::Submenu});
}

// The items are checked before the position, so argument errors come first. A position equal to
// the item count appends: in a menu of 3 items, 3 appends and 4 fails.
void place_items(ShellApp& app, Invoke& in, std::optional<size_t> at) {
  PageTable& t = table(app, in);
  auto menu = container_arg(t, in);
  auto items = items_arg(t, in, *menu);
  size_t pos = at.value_or(menu->items.size());
  if (pos > menu->items.size())
    fail("position " + std::to_string(pos) + " is past the end of the menu (" +
         std::to_string(menu->items.size()) + " items)");
  insert_items(*menu, pos, items);
  refresh_trays(app);
  in.reply.resolve(nullptr);
}

void menu_append(ShellApp& app, Invoke& in) { place_items(app, in, std::nullopt); }
void menu_prepend(ShellApp& app, Invoke& in) { place_items(app, in, 0); }
// The position is read as an unsigned id.
void menu_insert(ShellApp& app, Invoke& in) { place_items(app, in, id_arg(in, "position")); }

// Removes the first listing of the item only; a node listed twice stays once. An id that is not a
// menu node is reported as not in this menu.
void menu_remove(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  auto menu = container_arg(t, in);
  Resource& item = resource(t, in, "item");
  auto it = std::find(menu->items.begin(), menu->items.end(), item.menu);
  if (!item.menu || it == menu->items.end())
    fail("resource id " + std::to_string(id_arg(in, "item")) + " is not in this menu");
  (void)take_item(*menu, static_cast<size_t>(it - menu->items.begin()));
  refresh_trays(app);
  in.reply.resolve(nullptr);
}

// A position past the end resolves to null instead of failing. The removed node is answered with
// the page's id for it, a new one if the page held none.
void menu_remove_at(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  auto menu = container_arg(t, in);
  const uint64_t pos = id_arg(in, "position");
  if (pos >= menu->items.size()) return in.reply.resolve(nullptr);
  auto node = take_item(*menu, pos);
  refresh_trays(app);
  in.reply.resolve(item_ref(app, t, node));
}

// Each child, repeats included, is answered with an id; children the page held no id for cost one
// unit each, so listing a default menu's submenus charges them.
void menu_items(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  auto menu = container_arg(t, in);
  json out = json::array();
  for (const auto& node : menu->items) out.push_back(item_ref(app, t, node));
  in.reply.resolve(out);
}

// Only direct children are searched; the first match wins, and none resolves to null.
void menu_get(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  auto menu = container_arg(t, in);
  const std::string id = text_arg(in, "id");
  for (const auto& node : menu->items)
    if (node->id == id) return in.reply.resolve(item_ref(app, t, node));
  in.reply.resolve(nullptr);
}

// Every item kind has text; Predefined entries cannot be enabled or disabled; Submenu and
// Predefined take no accelerator.
const std::initializer_list<Kind> kTexted = {Kind::Submenu, Kind::MenuItem, Kind::Check,
                                                 Kind::Icon, Kind::Predefined};
const std::initializer_list<Kind> kEnableable = {Kind::Submenu, Kind::MenuItem, Kind::Check,
                                                     Kind::Icon};
const std::initializer_list<Kind> kAccelerated = {Kind::MenuItem, Kind::Check, Kind::Icon};

void menu_text(ShellApp& app, Invoke& in) { in.reply.resolve(menu_arg(table(app, in), in, kTexted)->text); }

// Each setter redraws the tray menus so icons showing the node pick up the change.
void menu_set_text(ShellApp& app, Invoke& in) {
  auto node = menu_arg(table(app, in), in, kTexted);
  node->text = text_arg(in, "text");
  refresh_trays(app);
  in.reply.resolve(nullptr);
}

void menu_is_enabled(ShellApp& app, Invoke& in) {
  in.reply.resolve(menu_arg(table(app, in), in, kEnableable)->enabled);
}

void menu_set_enabled(ShellApp& app, Invoke& in) {
  auto node = menu_arg(table(app, in), in, kEnableable);
  node->enabled = bool_arg(in, "enabled");
  refresh_trays(app);
  in.reply.resolve(nullptr);
}

void menu_is_checked(ShellApp& app, Invoke& in) {
  in.reply.resolve(menu_arg(table(app, in), in, {Kind::Check})->checked);
}

void menu_set_checked(ShellApp& app, Invoke& in) {
  auto node = menu_arg(table(app, in), in, {Kind::Check});
  node->checked = bool_arg(in, "checked");
  refresh_trays(app);
  in.reply.resolve(nullptr);
}

void menu_set_accelerator(ShellApp& app, Invoke& in) {
  auto node = menu_arg(table(app, in), in, kAccelerated);
  node->accelerator = accelerator_arg(in);
  refresh_trays(app);
  in.reply.resolve(nullptr);
}

void menu_set_icon(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  auto node = menu_arg(t, in, {Kind::Icon});
  node->icon = image_arg(t, in, "icon");
  refresh_trays(app);
  in.reply.resolve(nullptr);
}

// Reaches the state through g_app, since the idle callback carries only the widget. Every page's
// list is searched; a menu not found was already closed with its page, and nothing happens.
void close_popup(GtkWidget* menu) {
  for (auto& [view, t] : g_app.load()->resources().impl().pages) {
    auto it = std::find(t.popups.begin(), t.popups.end(), menu);
    if (it == t.popups.end()) continue;
    t.popups.erase(it);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    return;
  }
}

gboolean on_close_popup_idle(GtkWidget* menu) noexcept {
  close_popup(menu);  // found only while the page still holds it
  return G_SOURCE_REMOVE;
}

// The idle's reference keeps the widget alive after GTK lets go of it, so close_popup can still
// compare and destroy it.
void on_popup_deactivate(GtkMenuShell* menu, gpointer) noexcept {
  // The chosen item is activated after this; the menu goes once it has.
  // The idle's reference keeps the address from being reused meanwhile.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, G_SOURCE_FUNC(on_close_popup_idle),
                  g_object_ref(menu), g_object_unref);
}

// table() has already refused a caller whose window is gone, so |w| is set. The point is clamped
// to X's range before the view offset is added: {x: 1e9, y: -5} on a view without its own window,
// allocated at (0, 40), gives the rectangle at (32767, 35).
void menu_popup(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  auto node = container_arg(t, in);
  WindowState* w = app.find(in.caller.window_label);
  GtkWidget* view = GTK_WIDGET(w->view);
  std::optional<GdkRectangle> at;
  if (auto it = in.args.find("at"); it != in.args.end() && !it->is_null()) {
    GtkAllocation a{};
    gtk_widget_get_allocation(view, &a);
    const int x = clamp_to(member_number(in, *it, "x", "at"), kMinCoord, kMaxCoord);
    const int y = clamp_to(member_number(in, *it, "y", "at"), kMinCoord, kMaxCoord);
    at = gtk_widget_get_has_window(view) ? GdkRectangle{x, y, 1, 1}
                                         : GdkRectangle{a.x + x, a.y + y, 1, 1};
  }
  // Checked after the arguments and before any widget is made.
  if (!gtk_widget_get_mapped(view)) fail("the window is not shown");

  int budget = kMaxMenuEntries;
  GtkWidget* menu = gtk_menu_of(*node, budget);
  // gtk_menu_new's reference is floating; sinking it gives the page's list the one reference
  // close_popup drops.
  g_object_ref_sink(menu);  // the page's table holds it until it closes
  t.popups.push_back(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  // GTK takes the seat for the menu from the event that asked for it; a
  // page's call comes with none, so it gets a press with no button.
  GdkWindow* window = gtk_widget_get_window(view);
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(window));  // the event owns it
  trigger->button.time = GDK_CURRENT_TIME;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
    gdk_event_set_device(trigger, pointer);
  if (at) {
    gtk_menu_popup_at_rect(GTK_MENU(menu), window, &*at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger);
  }
  // GTK's popup calls copy the trigger event; freeing it here also drops the window reference
  // taken above.
  gdk_event_free(trigger);
  in.reply.resolve(nullptr);
}

// Application, window and macOS menu bars do not exist on this desktop.
void no_such_menu(ShellApp& app, Invoke& in, const char* which) {
  // The id is still checked to be a Menu or Submenu, so a bad id gets its own error before the
  // unsupported one.
  container_arg(table(app, in), in);
  fail(std::string("this desktop has no ") + which);
}

void menu_set_as_app_menu(ShellApp& app, Invoke& in) { no_such_menu(app, in, "application menu"); }
void menu_set_as_window_menu(ShellApp& app, Invoke& in) { no_such_menu(app, in, "window menu"); }
void menu_set_as_help_menu_for_nsapp(ShellApp& app, Invoke& in) {
  no_such_menu(app, in, "Help menu of an application menu bar");
}
void menu_set_as_windows_menu_for_nsapp(ShellApp& app, Invoke& in) {
  no_such_menu(app, in, "Window menu of an application menu bar");
}

// ---- resources ----

void resources_close(ShellApp& app, Invoke& in) {
  PageTable& t = table(app, in);
  Resource& r = resource(t, in);
  const TrayHandle tray = r.tray;
  const Kind kind = r.kind;
  close_rid(t, t.by_rid.find(id_arg(in, "rid")));
  // The handle `new` gave is the icon's life.
  if (kind == Kind::Tray && tray.made_here) remove_tray(app, tray.serial);
  in.reply.resolve(nullptr);
}

// Operation names as pages call them, each bound to its handler in this file.
constexpr std::pair<std::string_view, ShellOp> kOperations[] = {
    {"plugin:resources|close", resources_close},
    {"plugin:image|new", image_new},
    {"plugin:image|from_bytes", image_from_bytes},
    {"plugin:image|from_path", image_from_path},
    {"plugin:image|rgba", image_rgba},
    {"plugin:image|size", image_size},
    {"plugin:menu|new", menu_new},
    {"plugin:menu|create_default", menu_create_default},
    {"plugin:menu|append", menu_append},
    {"plugin:menu|prepend", menu_prepend},
    {"plugin:menu|insert", menu_insert},
    {"plugin:menu|remove", menu_remove},
    {"plugin:menu|remove_at", menu_remove_at},
    {"plugin:menu|items", menu_items},
    {"plugin:menu|get", menu_get},
    {"plugin:menu|popup", menu_popup},
    {"plugin:menu|text", menu_text},
    {"plugin:menu|set_text", menu_set_text},
    {"plugin:menu|is_enabled", menu_is_enabled},
    {"plugin:menu|set_enabled", menu_set_enabled},
    {"plugin:menu|is_checked", menu_is_checked},
    {"plugin:menu|set_checked", menu_set_checked},
    {"plugin:menu|set_accelerator", menu_set_accelerator},
    {"plugin:menu|set_icon", menu_set_icon},
    {"plugin:menu|set_as_app_menu", menu_set_as_app_menu},
    {"plugin:menu|set_as_window_menu", menu_set_as_window_menu},
    {"plugin:menu|set_as_help_menu_for_nsapp", menu_set_as_help_menu_for_nsapp},
    {"plugin:menu|set_as_windows_menu_for_nsapp", menu_set_as_windows_menu_for_nsapp},
    {"plugin:tray|new", tray_new},
    {"plugin:tray|get_by_id", tray_get_by_id},
    {"plugin:tray|remove_by_id", tray_remove_by_id},
    {"plugin:tray|set_icon", tray_set_icon},
    {"plugin:tray|set_icon_as_template", tray_set_icon_as_template},
    {"plugin:tray|set_menu", tray_set_menu},
    {"plugin:tray|set_show_menu_on_left_click", tray_set_show_menu_on_left_click},
    {"plugin:tray|set_temp_dir_path", tray_set_temp_dir_path},
    {"plugin:tray|set_title", tray_set_title},
    {"plugin:tray|set_tooltip", tray_set_tooltip},
    {"plugin:tray|set_visible", tray_set_visible},
};

}  // namespace

PageResources::PageResources() : impl_(std::make_unique<Impl>()) {}
PageResources::~PageResources() = default;

// Closes the page's popups, removes every icon it made, and turns icons showing one of its menus
// back to the menu they were made with, or to the icon's own menu when none was given.
void PageResources::release_page(ShellApp& app, WebKitWebView* view) {
  auto page = impl_->pages.find(view);
  if (page == impl_->pages.end()) return;
  // Iterates over a copy because close_popup erases from this vector.
  for (GtkWidget* menu : std::vector<GtkWidget*>(page->second.popups)) close_popup(menu);

  // Collected first and removed after the loop, because remove_tray erases from |trays| while it
  // is being iterated.
  std::vector<uint64_t> gone;
  for (auto& [serial, s] : impl_->trays) {
    if (s.maker && s.maker->view == view) {
      gone.push_back(serial);
      continue;
    }
    if (!s.shown || s.shown->owner.view != view) continue;
    // Back to the menu the icon was made with.
    StatusNotifierItem* item = tray_by_serial(app, serial);
    if (!item) continue;
    if (s.initial) {
      show_menu(*item, s, s.initial);
    } else {
      s.shown = nullptr;
      item->restore_own_menu();
    }
  }
  for (uint64_t serial : gone) remove_tray(app, serial);
  // Erasing the table drops its resource ids and the table's share of the budget; images it
  // charged that stay held elsewhere give nothing back once the budget is gone.
  impl_->pages.erase(view);
}

std::span<const std::pair<std::string_view, ShellOp>> resource_operations() { return kOperations; }

// gdk_pixbuf_add_alpha returns a new pixbuf with an alpha channel, copying one that already has
// it. Rows are copied one at a time because the row stride can exceed width * 4: width 3 with a
// stride of 16 copies 12 bytes of each row and skips 4.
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

}  // namespace webshell::gtk

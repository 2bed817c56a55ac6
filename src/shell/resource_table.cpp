/*
 * Keeps, per page, the resources a page may name by numeric id, and turns id arguments of
 * operations into checked resources. ResourceTables hands out ids from one counter shared by every
 * page, charges each entry to the page's budget on add and gives it back on close.
 * PageTable::rids_of maps each menu node to the ids that point at it, so item_ref can reuse an id
 * instead of spending a new one. The *_arg helpers read an id and check its kind, and items_arg
 * also checks that the listed items can go into a parent. default_menu builds the stock menu from
 * the predefined table.
 */
#include "webshell/resource_table.hpp"

#include <algorithm>

namespace webshell {

using nlohmann::json;

// Maps a kind to the name used in error texts and accepted by menu_kind_arg; Tray is spelled
// TrayIcon.
const char* kind_name(ResourceKind k) {
  switch (k) {
    case ResourceKind::Image: return "Image";
    case ResourceKind::Menu: return "Menu";
    case ResourceKind::Submenu: return "Submenu";
    case ResourceKind::MenuItem: return "MenuItem";
    case ResourceKind::Check: return "Check";
    case ResourceKind::Icon: return "Icon";
    case ResourceKind::Predefined: return "Predefined";
    case ResourceKind::Tray: return "TrayIcon";
  }
  return "";
}

// Kinds that can stand inside a menu or submenu; Menu, Image and Tray cannot.
bool is_menu_item(ResourceKind k) {
  return k == ResourceKind::Submenu || k == ResourceKind::MenuItem || k == ResourceKind::Check ||
         k == ResourceKind::Icon || k == ResourceKind::Predefined;
}

// Picks the article from the first letter alone, checking upper-case vowels only: "Image" gives
// "an Image", "Menu" gives "a Menu".
std::string with_article(const std::string& noun) {
  return (std::string("AEIOU").find(noun[0]) == std::string::npos ? "a " : "an ") + noun;
}

// Example: rid 7, got Image, wanted {Menu, Submenu, MenuItem} gives "resource id 7 is an Image,
// not a Menu, Submenu or MenuItem"; the last pair is joined by " or ", the others by ", ", and the
// article follows the first listed name.
std::string wrong_kind_text(uint64_t rid, ResourceKind got,
                            std::initializer_list<ResourceKind> wanted) {
  std::string list;
  size_t i = 0;
  for (ResourceKind k : wanted) {
    if (i > 0) list += i + 1 == wanted.size() ? " or " : ", ";
    list += kind_name(k);
    ++i;
  }
  return "resource id " + std::to_string(rid) + " is " + with_article(kind_name(got)) + ", not " +
         with_article(list);
}

// Ids that were closed, never issued, or issued to another page all get the same error.
Result<Resource*> PageTable::find(uint64_t rid) {
  auto it = by_rid.find(rid);
  if (it == by_rid.end())
    return make_error("resource id " + std::to_string(rid) + " is closed or unknown");
  return &it->second;
}

// Creates the page's table on first use; every call sets the owner again, so the latest label
// wins.
PageTable& ResourceTables::table(const void* page, const std::string& label) {
  PageTable& t = pages_[page];
  t.owner = PageOwner{page, label};
  return t;
}

// Drops the page's whole table with its resources and node mappings; an unknown page changes
// nothing.
void ResourceTables::release(const void* page) { pages_.erase(page); }

// The budget is charged before an id is taken, so a refused add spends no id. Ids come from one
// counter for all pages and only grow; a resource with a menu node is also recorded under that
// node.
Result<uint64_t> ResourceTables::add(PageTable& t, Resource r) {
  WEBSHELL_TRY(t.budget->resources.take(1));
  const uint64_t rid = next_rid_++;
  if (r.menu) t.rids_of[r.menu.get()].insert(rid);
  t.by_rid.emplace(rid, std::move(r));
  return rid;
}

// Unknown or already closed ids are ignored. Any rid added with a node has an entry in rids_of,
// and that entry is removed with its last rid, so rids_of holds no empty sets.
void ResourceTables::close(PageTable& t, uint64_t rid) {
  auto it = t.by_rid.find(rid);
  if (it == t.by_rid.end()) return;
  if (const MenuNode* node = it->second.menu.get()) {
    auto held = t.rids_of.find(node);
    held->second.erase(it->first);
    if (held->second.empty()) t.rids_of.erase(held);
  }
  t.by_rid.erase(it);
  t.budget->resources.give(1);
}

// Reads the id under |key|, looks it up in this page, then checks its kind against |wanted|; each
// step's error is returned unchanged.
Result<Resource*> resource_arg(PageTable& t, const OpArgs& args, const char* key,
                               std::initializer_list<ResourceKind> wanted) {
  WEBSHELL_ASSIGN(const uint64_t rid, args.id(key));
  WEBSHELL_ASSIGN(Resource * r, t.find(rid));
  if (std::find(wanted.begin(), wanted.end(), r->kind) == wanted.end())
    return make_error(wrong_kind_text(rid, r->kind, wanted));
  return r;
}

// The returned pointer shares ownership of the node, so it stays usable after the resource is
// closed.
Result<std::shared_ptr<MenuNode>> menu_arg(PageTable& t, const OpArgs& args,
                                           std::initializer_list<ResourceKind> wanted,
                                           const char* key) {
  WEBSHELL_ASSIGN(Resource * r, resource_arg(t, args, key, wanted));
  return r->menu;
}

// Only menu kinds are accepted, matched by exact, case-sensitive name; Image and TrayIcon are
// refused.
Result<ResourceKind> menu_kind_arg(const OpArgs& args) {
  WEBSHELL_ASSIGN(const std::string k, args.text("kind"));
  for (ResourceKind kind : {ResourceKind::Menu, ResourceKind::Submenu, ResourceKind::MenuItem,
                            ResourceKind::Check, ResourceKind::Icon, ResourceKind::Predefined})
    if (k == kind_name(kind)) return kind;
  return args.refuse("kind", "unknown kind `" + k +
                                 "`: expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
}

// Every entry is checked before anything is returned, so an error leaves no partial list; the
// output keeps the given order and any repeats. can_place is asked once per distinct node, and
// levels_above once per call.
Result<std::vector<std::shared_ptr<MenuNode>>> items_arg(PageTable& t, const OpArgs& args,
                                                         const MenuNode& parent) {
  WEBSHELL_ASSIGN(const json* v, args.require("items"));
  if (!v->is_array())
    return args.refuse("items", std::string("invalid type: ") + v->type_name() +
                                    ", expected a sequence of resource ids");
  std::vector<std::shared_ptr<MenuNode>> out;
  const size_t above = levels_above(parent);
  std::unordered_map<const MenuNode*, Placing> placed;  // an item may be listed many times
  for (const auto& entry : *v) {
    // Negative numbers, fractions and non-numbers fail here, before any lookup.
    if (!entry.is_number_unsigned())
      return args.refuse("items", "expected a sequence of resource ids");
    const uint64_t rid = entry.get<uint64_t>();
    WEBSHELL_ASSIGN(Resource * r, t.find(rid));
    // A resource must both carry a node and be of an item kind; a Menu has a node but is still
    // refused.
    if (!r->menu || !is_menu_item(r->kind))
      return make_error("resource id " + std::to_string(rid) + " is " +
                        with_article(kind_name(r->kind)) + ", not a menu item");
    const MenuNode* item = r->menu.get();
    auto known = placed.find(item);
    // An item listed again reuses the cached answer.
    if (known == placed.end()) known = placed.emplace(item, can_place(parent, above, *item)).first;
    switch (known->second) {
      case Placing::Fits: break;
      case Placing::HoldsMenu:  // a submenu inside itself would be drawn forever
        return make_error("resource id " + std::to_string(rid) + " contains this menu");
      case Placing::TooDeep:
        return make_error("resource id " + std::to_string(rid) +
                          " would nest menus too deeply: at most " + std::to_string(kMaxMenuDepth) +
                          " menus one inside the other");
    }
    out.push_back(r->menu);
  }
  return out;
}

// Reuses the largest id already held for the node, which is the latest one added since ids only
// grow; with none, a new resource is registered, which costs budget and can fail.
Result<json> item_ref(ResourceTables& tables, PageTable& t, const std::shared_ptr<MenuNode>& node) {
  auto held = t.rids_of.find(node.get());
  uint64_t rid;
  if (held != t.rids_of.end()) {
    rid = *held->second.rbegin();
  } else {
    WEBSHELL_ASSIGN(rid, tables.add(t, Resource{node->kind, nullptr, node, {}}));
  }
  return json{{"rid", rid}, {"id", node->id}, {"kind", kind_name(node->kind)}};
}

namespace {

// What this desktop can do for a page. Minimize and Fullscreen are left
// out: the capability grants pages neither operation.
// clang-format off
constexpr Predefined kPredefined[] = {
    {"Separator", ""},     {"Copy", "Copy"},   {"Cut", "Cut"},
    {"Paste", "Paste"},    {"SelectAll", "Select All"}, {"Undo", "Undo"},
    {"Redo", "Redo"},      {"Maximize", "Maximize"},    {"Hide", "Hide"},
    {"CloseWindow", "Close Window"}, {"Quit", "Quit"},  {"About", "About"},
};
// clang-format on

std::shared_ptr<MenuNode> new_node(const PageOwner& owner, ResourceKind kind, std::string text) {
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->owner = owner;
  node->text = std::move(text);
  return node;
}

}  // namespace

// Exposes the whole fixed table, which lives as long as the program.
std::span<const Predefined> predefined_items() { return kPredefined; }

// Returns null for a name not in the table; the match is exact and case-sensitive.
const Predefined* find_predefined(std::string_view name) {
  for (const auto& p : kPredefined)
    if (name == p.name) return &p;
  return nullptr;
}

// Only About takes the product name, giving "About " followed by it; other entries use their fixed
// text.
std::string predefined_text(const Predefined& p, const std::string& product_name) {
  return std::string_view(p.name) == "About" ? "About " + product_name : p.text;
}

// The serial keeps ids unique where an entry repeats: CloseWindow appears in File and in Window
// and gets "default-CloseWindow-1" and "default-CloseWindow-13", because the braced list and the
// loops number the fourteen items in order.
std::shared_ptr<MenuNode> default_menu(const PageOwner& owner, const std::string& product_name) {
  int serial = 0;
  auto predefined = [&](const char* name) {
    // Every name passed below is in kPredefined, so p is not null here.
    const Predefined* p = find_predefined(name);
    auto node = new_node(owner, ResourceKind::Predefined, predefined_text(*p, product_name));
    node->predefined = name;
    node->id = "default-" + std::string(name) + "-" + std::to_string(++serial);
    return node;
  };
  auto submenu = [&](const char* text, std::initializer_list<const char*> names) {
    auto node = new_node(owner, ResourceKind::Submenu, text);
    node->id = "default-" + std::string(text);
    // Appends at the current end, so the items keep the order listed.
    for (const char* name : names) insert_items(*node, node->items.size(), {predefined(name)});
    return node;
  };
  auto menu = new_node(owner, ResourceKind::Menu, "");
  menu->id = "default";
  insert_items(*menu, 0,
               {
                   submenu("File", {"CloseWindow", "Quit"}),
                   submenu("Edit", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste",
                                    "Separator", "SelectAll"}),
                   submenu("Window", {"Maximize", "Separator", "CloseWindow"}),
                   submenu("Help", {"About"}),
               });
  return menu;
}

}  // namespace webshell

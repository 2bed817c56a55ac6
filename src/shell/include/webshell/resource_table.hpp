// What pages make through the shell's menu, tray and image operations, held
// per page under ids handed to the page until it closes them or goes away;
// and the menu tree those ids name. Ids are unique across pages, and a page
// reaches only its own. Loop thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/accelerator.hpp"
#include "webshell/image.hpp"
#include "webshell/menu_tree.hpp"
#include "webshell/op_args.hpp"
#include "webshell/page_budget.hpp"
#include "webshell/result.hpp"

namespace webshell {

// Entries drawn for one menu, however its submenus are shared.
inline constexpr int kMaxMenuEntries = 1000;

enum class ResourceKind { Image, Menu, Submenu, MenuItem, Check, Icon, Predefined, Tray };

// The kind as pages read it ("Menu", "TrayIcon" …).
const char* kind_name(ResourceKind kind);
bool is_menu_item(ResourceKind kind);
// "a Menu", "an Image".
std::string with_article(const std::string& noun);
// "resource id 7 is a Menu, not an Image or a Check".
std::string wrong_kind_text(uint64_t rid, ResourceKind got,
                            std::initializer_list<ResourceKind> wanted);

// The page that made something: its key while its document lasts (the
// backend's record of that document; never dereferenced here) and its
// window's label (where its events go).
struct PageOwner {
  const void* page = nullptr;
  std::string label;
};

struct MenuNode {
  MenuNode() = default;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  ~MenuNode() { release_items(*this); }

  ResourceKind kind = ResourceKind::MenuItem;
  PageOwner owner;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const Image> icon;
  std::string predefined;                         // Predefined: which one
  std::vector<std::shared_ptr<MenuNode>> items;   // Menu, Submenu
  std::unordered_map<MenuNode*, size_t> holders;  // the menus it sits in, and how often
};

// A handle on a notification-area icon.
struct TrayHandle {
  std::string id;
  uint64_t serial = 0;
  bool made_here = false;  // made by this handle's `new`: closing it removes the icon
};

struct Resource {
  ResourceKind kind;
  std::shared_ptr<const Image> image;
  std::shared_ptr<MenuNode> menu;
  TrayHandle tray;
};

struct PageTable {
  PageOwner owner;
  std::unordered_map<uint64_t, Resource> by_rid;
  // The ids under which the page holds each menu node.
  std::unordered_map<const MenuNode*, std::set<uint64_t>> rids_of;
  // Shared with the images the page made, which may outlive the table.
  std::shared_ptr<PageBudget> budget = std::make_shared<PageBudget>();

  // The resource under |rid|, or "resource id N is closed or unknown".
  Result<Resource*> find(uint64_t rid);
};

// The tables of every page.
class ResourceTables {
 public:
  // The table of the page |page| in the window |label|, made when needed.
  PageTable& table(const void* page, const std::string& label);
  // Drops the page's table and what only it held.
  void release(const void* page);

  // Adds |r| under a new id, within the page's budget for resources.
  Result<uint64_t> add(PageTable& t, Resource r);
  void close(PageTable& t, uint64_t rid);
  // The id the next add() hands out.
  uint64_t next_rid() const { return next_rid_; }

 private:
  std::map<const void*, PageTable> pages_;
  uint64_t next_rid_ = 1;
};

// The resource the id under |key| names, when it is of one of the |wanted|
// kinds.
Result<Resource*> resource_arg(PageTable& t, const OpArgs& args, const char* key,
                               std::initializer_list<ResourceKind> wanted);
// The menu node under |key|, of one of the |wanted| kinds.
Result<std::shared_ptr<MenuNode>> menu_arg(PageTable& t, const OpArgs& args,
                                           std::initializer_list<ResourceKind> wanted,
                                           const char* key = "rid");

// The kinds of menu node a page may make, from `kind`.
Result<ResourceKind> menu_kind_arg(const OpArgs& args);

// The menu items listed under `items`, for placing into |parent|: each one
// the page's own, a menu item, and neither holding |parent| nor nesting
// menus deeper than kMaxMenuDepth.
Result<std::vector<std::shared_ptr<MenuNode>>> items_arg(PageTable& t, const OpArgs& args,
                                                         const MenuNode& parent);

// The page's handle for |node|, {rid, id, kind}: the id it holds, else a
// new one.
Result<nlohmann::json> item_ref(ResourceTables& tables, PageTable& t,
                                const std::shared_ptr<MenuNode>& node);

// The items a desktop does for a page.
struct Predefined {
  const char* name;
  const char* text;
};
std::span<const Predefined> predefined_items();
const Predefined* find_predefined(std::string_view name);
// The text of a predefined item; "About" names the product.
std::string predefined_text(const Predefined& p, const std::string& product_name);

// The default menu (File, Edit, Window, Help), made for |owner|.
std::shared_ptr<MenuNode> default_menu(const PageOwner& owner, const std::string& product_name);

}  // namespace webshell

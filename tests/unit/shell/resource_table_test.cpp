/*
 * Exercises the per-page resource tables: the ids handed to pages, the kind checks on command
 * arguments, menu nesting and each page's resource budget. The Pages fixture opens two page tables
 * in one ResourceTables and adds menu nodes through tables.add. place drives append as a command
 * would: OpArgs wraps the JSON arguments, menu_arg resolves the target menu, items_arg resolves
 * and checks the listed items, and insert_items runs only when both succeed. Every refusal returns
 * before insert_items, so a refused call leaves the menus unchanged, which the tests then confirm.
 * The standalone tests cover kind names, error texts, predefined items and the default menu.
 */
#include "webshell/resource_table.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace webshell;
using K = ResourceKind;

// Pages are named by the address passed to table(), so these two distinct objects stand for two
// pages even though their values are equal.
const int kPageA = 0, kPageB = 0;

// Each test gets fresh tables with pages a and b already open.
struct Pages : testing::Test {
  ResourceTables tables;
  PageTable& a = tables.table(&kPageA, "borvak");
  PageTable& b = tables.table(&kPageB, "orrabot_widget");

  // Builds a node of the given kind owned by page t and registers it. Returns its resource id, or
  // records a failure and returns 0 if add refuses.
  uint64_t add_node(PageTable& t, K kind, const std::string& id = "") {
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->owner = t.owner;
    node->id = id;
    auto rid = tables.add(t, Resource{kind, nullptr, node, {}});
    EXPECT_TRUE(rid.ok());
    return rid.ok() ? *rid : 0;
  }
  // Returns the menu node held under rid; meant only for ids the test knows are open in t.
  std::shared_ptr<MenuNode> node(PageTable& t, uint64_t rid) { return t.find(rid).value()->menu; }

  // Places the items listed in |items| into the menu |rid|, as append does.
  std::string place(PageTable& t, uint64_t rid, const json& items) {
    // The same arguments a page sends to append: the target menu's rid and the list of item rids.
    const json args = {{"rid", rid}, {"items", items}};
    const std::string command = "plugin:menu|append";
    OpArgs in(command, args);
    // The target must be a Menu or a Submenu open in this page; otherwise the error text is
    // returned in place of "placed".
    auto menu = menu_arg(t, in, {K::Menu, K::Submenu});
    if (!menu) return menu.error().message;
    // Each listed id is checked against the page and the target menu (kind, containment, depth)
    // before anything is inserted.
    auto listed = items_arg(t, in, **menu);
    if (!listed) return listed.error().message;
    // Appends after the menu's current items.
    insert_items(**menu, (*menu)->items.size(), *listed);
    return "placed";
  }
};

TEST(ResourceKinds, WrongKindTextsNameWhatWasWanted) {
  struct Case {
    K got;
    std::initializer_list<K> wanted;
    const char* expected;
  };
  // The wanted kinds are joined with commas and a final "or", and the article follows the kind's
  // spelling ("a Menu", "an Image"). The Tray kind is written as TrayIcon.
  const Case cases[] = {
      {K::Menu, {K::Image}, "resource id 7 is a Menu, not an Image"},
      {K::Image, {K::Menu, K::Submenu}, "resource id 7 is an Image, not a Menu or Submenu"},
      {K::Tray,
       {K::Submenu, K::MenuItem, K::Check, K::Icon},
       "resource id 7 is a TrayIcon, not a Submenu, MenuItem, Check or Icon"},
      {K::Icon, {K::Check}, "resource id 7 is an Icon, not a Check"},
      {K::Predefined, {K::Tray}, "resource id 7 is a Predefined, not a TrayIcon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(wrong_kind_text(7, c.got, c.wanted), c.expected);
  }
  // Submenus, items, checks, icons and predefined entries count as menu items; images, menus and
  // tray icons do not.
  for (K k : {K::Submenu, K::MenuItem, K::Check, K::Icon, K::Predefined})
    EXPECT_TRUE(is_menu_item(k));
  for (K k : {K::Image, K::Menu, K::Tray}) EXPECT_FALSE(is_menu_item(k));
}

TEST_F(Pages, IdsAreUniqueAcrossPagesAndReachOnlyTheirOwn) {
  const uint64_t menu_a = add_node(a, K::Menu);
  const uint64_t menu_b = add_node(b, K::Menu);
  EXPECT_NE(menu_a, menu_b);
  // One counter serves all pages, so b's menu takes the id after a's and the counter then stands
  // one past it.
  EXPECT_EQ(tables.next_rid(), menu_b + 1);
  // A page naming another page's menu finds nothing.
  auto other = b.find(menu_a);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message,
            "resource id " + std::to_string(menu_a) + " is closed or unknown");
  const uint64_t item_a = add_node(a, K::MenuItem);
  EXPECT_EQ(place(b, menu_b, {item_a}),
            "resource id " + std::to_string(item_a) + " is closed or unknown");
  EXPECT_EQ(place(b, menu_a, {}),
            "resource id " + std::to_string(menu_a) + " is closed or unknown");
  EXPECT_EQ(place(a, menu_a, {item_a}), "placed");
}

TEST_F(Pages, ItemsArgumentRefusesWhatCannotGoIntoTheMenu) {
  const uint64_t menu = add_node(a, K::Menu);
  const uint64_t sub = add_node(a, K::Submenu);
  const uint64_t inner = add_node(a, K::Submenu);
  const uint64_t image = *tables.add(a, Resource{K::Image, nullptr, nullptr, {}});
  const uint64_t other_menu = add_node(a, K::Menu);
  const std::string p = "invalid args `items` for command `plugin:menu|append`: ";
  // Five past the next id to be handed out, so no resource holds it.
  const std::string closed = std::to_string(tables.next_rid() + 5);
  // Builds menu > sub > inner, which the containment cases below rely on.
  ASSERT_EQ(place(a, sub, {inner}), "placed");
  ASSERT_EQ(place(a, menu, {sub}), "placed");
  struct Case {
    const char* name;
    uint64_t into;
    json items;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {"not a list", menu, "1", p + "invalid type: string, expected a sequence of resource ids"},
      {"missing", menu, nullptr, p + "missing field `items`"},
      {"not ids", menu, {"1"}, p + "expected a sequence of resource ids"},
      {"negative id", menu, {-1}, p + "expected a sequence of resource ids"},
      {"closed id", menu, {std::stoull(closed)}, "resource id " + closed + " is closed or unknown"},
      {"an image", menu, {image}, "resource id " + std::to_string(image) + " is an Image, not a menu item"},
      {"a menu", menu, {other_menu},
       "resource id " + std::to_string(other_menu) + " is a Menu, not a menu item"},
      // A cycle: the submenu's own holder inside it.
      {"a submenu into itself", sub, {sub}, "resource id " + std::to_string(sub) + " contains this menu"},
      {"a holder into its item", inner, {sub},
       "resource id " + std::to_string(sub) + " contains this menu"},
      {"into an image", image, {sub},
       "resource id " + std::to_string(image) + " is an Image, not a Menu or Submenu"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Placing sub into inner, which sub already holds, would put sub inside itself, so that
    // refusal names sub rather than inner.
    EXPECT_EQ(place(a, c.into, c.items), c.expected);
  }
  // Nothing refused was placed.
  EXPECT_EQ(node(a, menu)->items.size(), 1u);
  EXPECT_EQ(node(a, sub)->items.size(), 1u);
  EXPECT_TRUE(node(a, inner)->items.empty());
}

TEST_F(Pages, MenusNestNoDeeperThanTheLimit) {
  // A chain of submenus, each inside the one before.
  std::vector<uint64_t> chain{add_node(a, K::Menu)};
  // Builds kMaxMenuDepth menus, each the single item of the one before.
  for (size_t i = 1; i < kMaxMenuDepth; ++i) {
    chain.push_back(add_node(a, K::Submenu));
    ASSERT_EQ(place(a, chain[i - 1], {chain[i]}), "placed");
  }
  const uint64_t item = add_node(a, K::MenuItem);
  EXPECT_EQ(place(a, chain.back(), {item}), "placed");
  // A submenu holding an item adds a level.
  const uint64_t deeper = add_node(a, K::Submenu);
  ASSERT_EQ(place(a, deeper, {add_node(a, K::MenuItem)}), "placed");
  // The chain is already at the limit, and a submenu that holds an item adds a level, so placing
  // it in the innermost menu is refused with the limit of 32 named.
  EXPECT_EQ(place(a, chain.back(), {deeper}),
            "resource id " + std::to_string(deeper) +
                " would nest menus too deeply: at most 32 menus one inside the other");
}

TEST_F(Pages, ReferencesReuseTheIdThePageHolds) {
  const uint64_t menu = add_node(a, K::Menu);
  const uint64_t item = add_node(a, K::Check, "c");
  ASSERT_EQ(place(a, menu, {item}), "placed");
  // For a node the page already holds, item_ref gives the page's existing id together with the
  // node's own id and its kind name.
  auto ref = item_ref(tables, a, node(a, menu)->items[0]);
  ASSERT_TRUE(ref.ok());
  EXPECT_EQ(*ref, json({{"rid", item}, {"id", "c"}, {"kind", "Check"}}));
  // Closed, the item gets a new id when the page asks for it again.
  tables.close(a, item);
  EXPECT_FALSE(a.find(item).ok());
  auto again = item_ref(tables, a, node(a, menu)->items[0]);
  ASSERT_TRUE(again.ok());
  EXPECT_GT((*again)["rid"].get<uint64_t>(), item);
}

TEST_F(Pages, APageHoldsNoMoreIdsThanItsBudget) {
  const uint64_t before = a.budget->resources.used();
  // Uses up the rest of the budget directly, so the next add is one past the limit: 10000, as the
  // expected text shows.
  ASSERT_TRUE(a.budget->resources.take(kMaxPageResources - before).ok());
  auto refused = tables.add(a, Resource{K::Image, nullptr, nullptr, {}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "over the page's budget for resources: it holds 10000, this needs 1 more, at most "
            "10000 in all");
  // The other page is not held back.
  EXPECT_TRUE(tables.add(b, Resource{K::Image, nullptr, nullptr, {}}).ok());
}

TEST_F(Pages, AReleasedPageStartsAnew) {
  const uint64_t menu = add_node(a, K::Menu);
  // Releasing drops the page's table; opening it again gives an empty table with nothing used from
  // its budget.
  tables.release(&kPageA);
  PageTable& again = tables.table(&kPageA, "borvak");
  EXPECT_FALSE(again.find(menu).ok());
  EXPECT_EQ(again.budget->resources.used(), 0u);
}

TEST(ResourceKinds, MenuKindsAPageMayMake) {
  const std::string command = "plugin:menu|new";
  // The six menu kinds are accepted by their exact names. Image, TrayIcon, a lowercase name and
  // the empty string are refused, and the text lists the accepted names.
  for (K k : {K::Menu, K::Submenu, K::MenuItem, K::Check, K::Icon, K::Predefined}) {
    const json args = {{"kind", kind_name(k)}};
    auto kind = menu_kind_arg(OpArgs(command, args));
    ASSERT_TRUE(kind.ok());
    EXPECT_EQ(*kind, k);
  }
  for (const char* bad : {"Image", "TrayIcon", "menu", ""}) {
    SCOPED_TRACE(bad);
    const json args = {{"kind", bad}};
    auto kind = menu_kind_arg(OpArgs(command, args));
    ASSERT_FALSE(kind.ok());
    EXPECT_EQ(kind.error().message,
              "invalid args `kind` for command `plugin:menu|new`: unknown kind `" +
                  std::string(bad) +
                  "`: expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
  }
}

TEST(ResourceKinds, DefaultMenuAndPredefinedItems) {
  EXPECT_EQ(find_predefined("Copy")->text, std::string("Copy"));
  EXPECT_EQ(find_predefined("Minimize"), nullptr);
  // predefined_text adds the given name to About and writes SelectAll as two words.
  EXPECT_EQ(predefined_text(*find_predefined("About"), "Veltora"), "About Veltora");
  EXPECT_EQ(predefined_text(*find_predefined("SelectAll"), "Veltora"), "Select All");

  auto menu = default_menu(PageOwner{&kPageA, "borvak"}, "Veltora");
  EXPECT_EQ(menu->id, "default");
  std::vector<std::string> seen;
  for (const auto& sub : menu->items) {
    EXPECT_EQ(sub->kind, K::Submenu);
    seen.push_back(sub->id);
    for (const auto& item : sub->items) seen.push_back(item->id + "=" + item->text);
  }
  // The default menu has four submenus. Each item id is "default-", the predefined name and a
  // counter that runs across the whole menu from 1 to 14, and separators have empty text.
  const std::vector<std::string> expected = {
      "default-File",          "default-CloseWindow-1=Close Window",
      "default-Quit-2=Quit",   "default-Edit",
      "default-Undo-3=Undo",   "default-Redo-4=Redo",
      "default-Separator-5=",  "default-Cut-6=Cut",
      "default-Copy-7=Copy",   "default-Paste-8=Paste",
      "default-Separator-9=",  "default-SelectAll-10=Select All",
      "default-Window",        "default-Maximize-11=Maximize",
      "default-Separator-12=", "default-CloseWindow-13=Close Window",
      "default-Help",          "default-About-14=About Veltora",
  };
  EXPECT_EQ(seen, expected);
}

}  // namespace

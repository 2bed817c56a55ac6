// The menu area of the shell's own operations: menus and their items a
// page makes, fills and pops up. The rules on the menu tree are in
// webshell/resource_table.hpp.

#include <algorithm>

#include "image_ops.hpp"
#include "page_resources.hpp"
#include "shell_app.hpp"
#include "shell_op.hpp"

namespace webshell::gtk {
namespace {

using nlohmann::json;
using K = ResourceKind;
using NodePtr = std::shared_ptr<MenuNode>;

// Node kinds each group of operations accepts; a rid of any other kind is refused by menu_arg.
const std::initializer_list<K> kContainers = {K::Menu, K::Submenu};
const std::initializer_list<K> kTexted = {K::Submenu, K::MenuItem, K::Check, K::Icon,
                                          K::Predefined};
const std::initializer_list<K> kEnableable = {K::Submenu, K::MenuItem, K::Check, K::Icon};
const std::initializer_list<K> kAccelerated = {K::MenuItem, K::Check, K::Icon};

// After a change to a menu, the icons that show it draw it again.
Result<void> changed(ShellApp& app, Invoke& in) {
  // Every successful change ends here, so tray icons showing a changed menu redraw before the page
  // gets its answer of null.
  app.trays().refresh_menus();
  return answer(in, nullptr);
}

Result<std::optional<Accelerator>> accelerator_arg(const OpArgs& a) {
  WEBSHELL_ASSIGN(const auto text, a.optional_text("accelerator"));
  if (!text) return std::optional<Accelerator>();
  auto parsed = parse_accelerator(*text);
  // A present but unparsable accelerator refuses the whole operation with the parser's message; an
  // absent one clears it to empty.
  if (!parsed) return a.refuse("accelerator", parsed.error().message);
  return std::optional<Accelerator>(std::move(*parsed));
}

json made(uint64_t rid, const MenuNode& node) { return {{"rid", rid}, {"id", node.id}}; }

// The kind-specific members of a new |node|, in the order pages' mistakes
// are reported.
Result<void> read_node(ShellApp& app, PageTable& t, const OpArgs& a, MenuNode& node) {
  switch (node.kind) {
    case K::Menu: return {};
    // A predefined item needs a name from predefined_items(); an unknown name is refused with
    // every known name, joined by ", ".
    case K::Predefined: {
      WEBSHELL_ASSIGN(const std::string name, a.text("item"));
      const Predefined* p = find_predefined(name);
      if (!p) {
        std::string names;
        for (const auto& q : predefined_items())
          names += std::string(names.empty() ? "" : ", ") + q.name;
        return a.refuse("item",
                        "`" + name + "` is not a predefined item here; expected one of " + names);
      }
      node.predefined = p->name;
      WEBSHELL_ASSIGN(const auto text, a.optional_text("text"));
      // Without "text", the item's default label is used, built from its definition and the
      // product name.
      node.text = text.value_or(predefined_text(*p, app.context().config.product_name));
      return {};
    }
    default: {
      // Every other kind needs "text"; "enabled" defaults to true and a check item's "checked" to
      // false.
      WEBSHELL_ASSIGN(node.text, a.text("text"));
      WEBSHELL_ASSIGN(const auto enabled, a.optional_boolean("enabled"));
      node.enabled = enabled.value_or(true);
      if (node.kind == K::Check) {
        WEBSHELL_ASSIGN(const auto checked, a.optional_boolean("checked"));
        node.checked = checked.value_or(false);
      }
      // Submenus take no accelerator, and only Icon items read an image, which counts against the
      // page's image budget.
      if (node.kind != K::Submenu) {
        WEBSHELL_ASSIGN(node.accelerator, accelerator_arg(a));
      }
      if (node.kind == K::Icon) {
        WEBSHELL_ASSIGN(node.icon, image_arg(t, a, "icon"));
      }
      return {};
    }
  }
}

Result<void> menu_new(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  auto node = std::make_shared<MenuNode>();
  WEBSHELL_ASSIGN(node->kind, menu_kind_arg(a));
  node->owner = t->owner;
  WEBSHELL_ASSIGN(const auto id, a.optional_text("id"));
  WEBSHELL_TRY(read_node(app, *t, a, *node));
  // Items are read only for containers and only after read_node, so a mistake in the node's own
  // arguments is reported first.
  if ((node->kind == K::Menu || node->kind == K::Submenu) && a.find("items")) {
    WEBSHELL_ASSIGN(const auto items, items_arg(*t, a, *node));
    insert_items(*node, 0, items);
  }
  // The table hands out the rid. The id is set only afterwards and defaults to the rid's decimal
  // text, so rid 7 gives id "7".
  WEBSHELL_ASSIGN(const uint64_t rid,
                  app.resources().tables().add(*t, Resource{node->kind, nullptr, node, {}}));
  node->id = id.value_or(std::to_string(rid));
  return answer(in, made(rid, *node));
}

Result<void> menu_create_default(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  // The default menu is added like any other menu node and owned by the calling page.
  NodePtr menu = default_menu(t->owner, app.context().config.product_name);
  WEBSHELL_ASSIGN(const uint64_t rid,
                  app.resources().tables().add(*t, Resource{K::Menu, nullptr, menu, {}}));
  return answer(in, made(rid, *menu));
}

Result<void> place_items(ShellApp& app, Invoke& in, std::optional<size_t> at) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const NodePtr menu, menu_arg(*t, a, kContainers));
  WEBSHELL_ASSIGN(const auto items, items_arg(*t, a, *menu));
  // Append places at the end, prepend at 0, insert at the given position. A menu of 3 items
  // accepts positions 0 to 3; position 4 is refused.
  size_t pos = at.value_or(menu->items.size());
  if (pos > menu->items.size())
    return make_error("position " + std::to_string(pos) + " is past the end of the menu (" +
                      std::to_string(menu->items.size()) + " items)");
  insert_items(*menu, pos, items);
  return changed(app, in);
}

Result<void> menu_append(ShellApp& app, Invoke& in) { return place_items(app, in, std::nullopt); }
Result<void> menu_prepend(ShellApp& app, Invoke& in) { return place_items(app, in, 0); }
Result<void> menu_insert(ShellApp& app, Invoke& in) {
  // The position is read before place_items reads anything else, so a bad position is reported
  // first.
  WEBSHELL_ASSIGN(const uint64_t position, OpArgs(in).id("position"));
  return place_items(app, in, position);
}

Result<void> menu_remove(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const NodePtr menu, menu_arg(*t, a, kContainers));
  WEBSHELL_ASSIGN(const uint64_t rid, a.id("item"));
  WEBSHELL_ASSIGN(const Resource* item, t->find(rid));
  // The same refusal covers a resource that is not a menu node and a node that is not a direct
  // item of this menu; items of submenus are not searched.
  auto it = std::find(menu->items.begin(), menu->items.end(), item->menu);
  if (!item->menu || it == menu->items.end())
    return make_error("resource id " + std::to_string(rid) + " is not in this menu");
  (void)take_item(*menu, static_cast<size_t>(it - menu->items.begin()));
  return changed(app, in);
}

Result<void> menu_remove_at(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const NodePtr menu, menu_arg(*t, a, kContainers));
  WEBSHELL_ASSIGN(const uint64_t pos, a.id("position"));
  // Unlike insert, a position past the end is not an error: it answers null and changes nothing.
  if (pos >= menu->items.size()) return answer(in, nullptr);
  NodePtr node = take_item(*menu, pos);
  app.trays().refresh_menus();
  // The answer is the reference to the node just taken out of the menu.
  WEBSHELL_ASSIGN(const json ref, item_ref(app.resources().tables(), *t, node));
  return answer(in, ref);
}

Result<void> menu_items(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const NodePtr menu, menu_arg(*t, OpArgs(in), kContainers));
  json out = json::array();
  for (const auto& node : menu->items) {
    // Any one item whose reference cannot be made fails the whole listing.
    WEBSHELL_ASSIGN(json ref, item_ref(app.resources().tables(), *t, node));
    out.push_back(std::move(ref));
  }
  return answer(in, out);
}

Result<void> menu_get(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const NodePtr menu, menu_arg(*t, a, kContainers));
  WEBSHELL_ASSIGN(const std::string id, a.text("id"));
  for (const auto& node : menu->items) {
    // Only direct items are searched, and the first item with that id answers; no match answers
    // null.
    if (node->id != id) continue;
    WEBSHELL_ASSIGN(const json ref, item_ref(app.resources().tables(), *t, node));
    return answer(in, ref);
  }
  return answer(in, nullptr);
}

// The calling page's menu node under `rid`, of one of the |wanted| kinds.
Result<NodePtr> node_arg(ShellApp& app, const Invoke& in, std::initializer_list<K> wanted) {
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  return menu_arg(*t, OpArgs(in), wanted);
}

Result<void> menu_text(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(const NodePtr node, node_arg(app, in, kTexted));
  return answer(in, node->text);
}

Result<void> menu_set_text(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(const NodePtr node, node_arg(app, in, kTexted));
  WEBSHELL_ASSIGN(node->text, OpArgs(in).text("text"));
  return changed(app, in);
}

Result<void> menu_is_enabled(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(const NodePtr node, node_arg(app, in, kEnableable));
  return answer(in, node->enabled);
}

Result<void> menu_set_enabled(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(const NodePtr node, node_arg(app, in, kEnableable));
  WEBSHELL_ASSIGN(node->enabled, OpArgs(in).boolean("enabled"));
  return changed(app, in);
}

Result<void> menu_is_checked(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(const NodePtr node, node_arg(app, in, {K::Check}));
  return answer(in, node->checked);
}

Result<void> menu_set_checked(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(const NodePtr node, node_arg(app, in, {K::Check}));
  WEBSHELL_ASSIGN(node->checked, OpArgs(in).boolean("checked"));
  return changed(app, in);
}

Result<void> menu_set_accelerator(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(const NodePtr node, node_arg(app, in, kAccelerated));
  WEBSHELL_ASSIGN(node->accelerator, accelerator_arg(OpArgs(in)));
  return changed(app, in);
}

Result<void> menu_set_icon(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  // Only Icon items have an image; the new one replaces the old, and an absent or null argument
  // leaves none.
  WEBSHELL_ASSIGN(const NodePtr node, menu_arg(*t, a, {K::Icon}));
  WEBSHELL_ASSIGN(node->icon, image_arg(*t, a, "icon"));
  return changed(app, in);
}

Result<void> menu_popup(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const NodePtr node, menu_arg(*t, a, kContainers));
  // page_table just succeeded for this same call, so the calling document is there.
  WEBSHELL_ASSIGN(const auto caller, app.calling_document(in));  // there: it has a table
  GtkWidget* view = GTK_WIDGET(caller.window->view);
  std::optional<GdkPoint> at;
  if (const json* v = a.find("at")) {
    WEBSHELL_ASSIGN(const double x, a.member_number(*v, "x", "at"));
    WEBSHELL_ASSIGN(const double y, a.member_number(*v, "y", "at"));
    // Each coordinate is clamped to the range kMinCoord to kMaxCoord before becoming a GdkPoint;
    // without "at", the position is left to the popup.
    at = GdkPoint{clamp_to(x, kMinCoord, kMaxCoord), clamp_to(y, kMinCoord, kMaxCoord)};
  }
  // Checked after every argument, so argument mistakes are reported before an unmapped window.
  if (!gtk_widget_get_mapped(view)) return make_error("the window is not shown");
  app.resources().popups().show(caller.document, *node, view, at);
  return answer(in, nullptr);
}

// Application, window and macOS menu bars do not exist on this desktop.
Result<void> no_such_menu(ShellApp& app, Invoke& in, const char* which) {
  // The rid is still checked, so a bad or wrong-kind rid gets its own error before the desktop's
  // refusal.
  WEBSHELL_TRY(node_arg(app, in, kContainers));
  return make_error(std::string("this desktop has no ") + which);
}

Result<void> menu_set_as_app_menu(ShellApp& app, Invoke& in) {
  return no_such_menu(app, in, "application menu");
}
Result<void> menu_set_as_window_menu(ShellApp& app, Invoke& in) {
  return no_such_menu(app, in, "window menu");
}
Result<void> menu_set_as_help_menu_for_nsapp(ShellApp& app, Invoke& in) {
  return no_such_menu(app, in, "Help menu of an application menu bar");
}
Result<void> menu_set_as_windows_menu_for_nsapp(ShellApp& app, Invoke& in) {
  return no_such_menu(app, in, "Window menu of an application menu bar");
}

// Operation names to handlers; menu_operations hands out this table.
constexpr OpBinding kMenu[] = {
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
};

}  // namespace

std::span<const OpBinding> menu_operations() { return kMenu; }

}  // namespace webshell::gtk

// The tray area of the shell's own operations: notification-area icons
// pages make or find by id. The app's TrayRegistry owns every icon with
// what pages did to it.

#include "image_ops.hpp"
#include "page_resources.hpp"
#include "shell_app.hpp"
#include "shell_op.hpp"

namespace webshell::gtk {
namespace {

using nlohmann::json;

// Sent to the page that made the clicked icon.
constexpr char kTrayEvent[] = "webshell://tray";

// The icon the calling page's handle under `rid` names, while it is there.
Result<TrayEntry*> tray_arg(ShellApp& app, PageTable& t, const OpArgs& a) {
  // The handle keeps only the icon's id and serial, so the icon is looked up again on each call.
  // Once the icon is removed, by id or because its maker's page went, the handle still exists but
  // every call through it fails and names the id.
  WEBSHELL_ASSIGN(const Resource* r, resource_arg(t, a, "rid", {ResourceKind::Tray}));
  TrayEntry* entry = app.trays().by_serial(r->tray.serial);
  if (!entry) return make_error("the notification-area icon `" + r->tray.id + "` has been removed");
  return entry;
}

// Used by setters that need nothing from the page table but the icon; it resolves the caller's
// table and reads "rid" from the invocation.
Result<TrayEntry*> callers_tray(ShellApp& app, const Invoke& in) {
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  return tray_arg(app, *t, OpArgs(in));
}

// An absent key gives a null menu rather than an error; a present key must name a Menu or Submenu
// handle in the caller's table.
Result<std::shared_ptr<MenuNode>> optional_menu_arg(PageTable& t, const OpArgs& a,
                                                    const char* key) {
  if (!a.find(key)) return std::shared_ptr<MenuNode>();
  return menu_arg(t, a, {ResourceKind::Menu, ResourceKind::Submenu}, key);
}

// Only the page that made the icon hears its clicks, and only while that page is the current
// document of its window. A click after it navigated away or its window closed is dropped, and a
// failed emit is ignored.
void on_tray_click(ShellApp& app, const PageOwner& maker, const std::string& id,
                   const TrayClick& click) {
  WindowState* w = app.find(maker.label);
  if (!w || !w->documents.is_current(static_cast<const WindowState::Document*>(maker.page))) return;
  (void)app.emit_to(maker.label, kTrayEvent,
                    json{{"id", id},
                         {"type", "Click"},
                         {"button", click.button},
                         {"position", {{"x", click.x}, {"y", click.y}}}});
}

Result<void> tray_new(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  // The icon's handle must fit before the icon is made.
  WEBSHELL_TRY(t->budget->resources.fits(1));
  WEBSHELL_ASSIGN(const auto id, a.optional_text("id"));
  WEBSHELL_ASSIGN(std::shared_ptr<const Image> icon, image_arg(*t, a, "icon"));
  WEBSHELL_ASSIGN(std::shared_ptr<MenuNode> menu, optional_menu_arg(*t, a, "menu"));
  TrayOptions options;
  // Without "id" the icon gets "tray-" and the next resource id, e.g. "tray-7" when next_rid gives
  // 7. An explicit empty id is refused, and by_id searches every icon, the program's own included,
  // so a duplicate fails.
  options.id = id ? *id : "tray-" + std::to_string(app.resources().tables().next_rid());
  if (options.id.empty()) return a.refuse("id", "an icon needs a non-empty id");
  if (app.trays().by_id(options.id))
    return make_error("a notification-area icon with the id `" + options.id + "` already exists");
  if (icon) options.icon = *icon;
  WEBSHELL_ASSIGN(const auto tooltip, a.optional_text("tooltip"));
  options.tooltip = tooltip.value_or("");
  WEBSHELL_ASSIGN(const auto title, a.optional_text("title"));
  options.title = title.value_or("");
  WEBSHELL_ASSIGN(const auto on_left, a.optional_boolean("showMenuOnLeftClick"));
  options.menu_on_left_click = on_left.value_or(true);

  // No on_item callback is passed; clicks reach the page through the handler set below.
  WEBSHELL_ASSIGN(std::unique_ptr<StatusNotifierItem> item,
                  StatusNotifierItem::create(options, nullptr));
  const PageOwner maker = t->owner;
  // The handler holds the maker and id by value, not the app, and reads g_app when the click
  // comes, so a click while no app is set does nothing.
  item->set_click_handler([maker, id = options.id](const TrayClick& click) {
    if (ShellApp* shell = g_app.load()) on_tray_click(*shell, maker, id, click);
  });
  // Read before the item is moved into the registry.
  const uint64_t serial = item->serial();
  // The registry owns the icon from here; the page holds a handle on it.
  app.trays().add_page_icon(std::move(item), maker, std::move(menu), std::move(icon));
  WEBSHELL_ASSIGN(
      const uint64_t rid,
      app.resources().tables().add(
          *t, Resource{ResourceKind::Tray, nullptr, nullptr, {options.id, serial, true}}));
  return answer(in, {{"rid", rid}, {"id", options.id}});
}

// An unknown id answers null, not an error. A found icon, the program's own included, gets a new
// handle in the caller's table; if several share the id, by_id gives the oldest.
Result<void> tray_get_by_id(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const std::string id, a.text("id"));
  TrayEntry* entry = app.trays().by_id(id);
  if (!entry) return answer(in, nullptr);
  const TrayHandle handle{entry->item->id(), entry->item->serial(), false};
  WEBSHELL_ASSIGN(
      const uint64_t rid,
      app.resources().tables().add(*t, Resource{ResourceKind::Tray, nullptr, nullptr, handle}));
  return answer(in, rid);
}

// Takes no handle, only an id. Handles other pages hold on the icon then fail in tray_arg.
Result<void> tray_remove_by_id(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(const std::string id, OpArgs(in).text("id"));
  TrayEntry* entry = app.trays().by_id(id);
  if (!entry) return make_error("no notification-area icon with the id `" + id + "`");
  app.trays().remove(entry->item->serial());
  return answer(in, nullptr);
}

// Without "icon" the item gets an empty Image and shows none. The entry keeps the shared image
// alive while the icon shows it.
Result<void> tray_set_icon(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(TrayEntry * entry, tray_arg(app, *t, a));
  WEBSHELL_ASSIGN(std::shared_ptr<const Image> icon, image_arg(*t, a, "icon"));
  entry->item->set_icon(icon ? *icon : Image{});
  entry->icon = std::move(icon);
  return answer(in, nullptr);
}

// Without a menu the icon shows none. release_page instead falls back to the menu given to `new`.
Result<void> tray_set_menu(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(TrayEntry * entry, tray_arg(app, *t, a));
  WEBSHELL_ASSIGN(std::shared_ptr<MenuNode> menu, optional_menu_arg(*t, a, "menu"));
  if (menu) {
    app.trays().show_menu(*entry, std::move(menu));
  } else {
    entry->shown = nullptr;
    entry->item->set_menu_root(nullptr);
  }
  return answer(in, nullptr);
}

Result<void> tray_set_tooltip(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(TrayEntry * entry, callers_tray(app, in));
  WEBSHELL_ASSIGN(const auto tooltip, OpArgs(in).optional_text("tooltip"));
  entry->item->set_tooltip(tooltip.value_or(""));
  return answer(in, nullptr);
}

Result<void> tray_set_title(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(TrayEntry * entry, callers_tray(app, in));
  WEBSHELL_ASSIGN(const auto title, OpArgs(in).optional_text("title"));
  entry->item->set_title(title.value_or(""));
  return answer(in, nullptr);
}

Result<void> tray_set_visible(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(TrayEntry * entry, callers_tray(app, in));
  WEBSHELL_ASSIGN(const bool visible, OpArgs(in).boolean("visible"));
  entry->item->set_visible(visible);
  return answer(in, nullptr);
}

Result<void> tray_set_show_menu_on_left_click(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(TrayEntry * entry, callers_tray(app, in));
  WEBSHELL_ASSIGN(const bool on_left, OpArgs(in).boolean("onLeft"));
  entry->item->set_menu_on_left_click(on_left);
  return answer(in, nullptr);
}

// The icon is sent as pixels and no file is written, so a template flag
// (a macOS notion) and a folder for icon files change nothing here.
Result<void> tray_set_icon_as_template(ShellApp& app, Invoke& in) {
  // The arguments are still checked, so a stale handle or a non-boolean flag fails as it does in
  // the other setters.
  WEBSHELL_TRY(callers_tray(app, in));
  WEBSHELL_TRY(OpArgs(in).boolean("asTemplate"));
  return answer(in, nullptr);
}

Result<void> tray_set_temp_dir_path(ShellApp& app, Invoke& in) {
  WEBSHELL_TRY(callers_tray(app, in));
  WEBSHELL_TRY(OpArgs(in).optional_text("path"));
  return answer(in, nullptr);
}

// Each handler answers the invocation itself and returns an error only when it has not answered.
constexpr OpBinding kTray[] = {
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

// The table has static storage, so the span stays valid for the program's life.
std::span<const OpBinding> tray_operations() { return kTray; }

}  // namespace webshell::gtk

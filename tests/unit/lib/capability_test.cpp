/*
 * Checks the authority that build_authority makes from a service origin. The tables kGranted and
 * kRefused list operations area by area, and keys_of turns them into "plugin:area|op" keys. Those
 * keys are compared with the authority's allowed map, the parsed catalogue and a capability that
 * resolves every permission. expect_admission then runs each page and window label through
 * page_is_admitted and a sample of granted and refused keys, so admission and per-key checks must
 * agree.
 */
#include "capability.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

using webshell::CallingPage;

constexpr std::string_view kOrigin = "https://app.veltora.example";
// The window labels that every granted entry must list, in this order.
const std::vector<std::string> kWindows = {"borvak", "orrabot_widget", "popover_content"};

// One area's operations as a single space-separated string, so the tables stay short. keys_of
// expands them into keys.
struct AreaOps {
  const char* area;  // as operation keys name it
  const char* operations;
};

// The granted operations, area by area.
const AreaOps kGranted[] = {
    {"app", "bundle_type identifier name register_listener remove_listener shell_version version"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"opener", "open_url reveal_item_in_dir"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "available_monitors current_monitor cursor_position get_all_windows inner_position "
     "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor theme title center close hide set_always_on_top set_decorations set_focus "
     "set_position set_resizable set_size show start_dragging start_resize_dragging"},
};

// The catalogue's operations that no page may call.
const AreaOps kRefused[] = {
    {"app",
     "app_hide app_show default_window_icon fetch_data_store_identifiers remove_data_store "
     "set_app_theme set_dock_visibility"},
    {"webview",
     "clear_all_browsing_data create_webview create_webview_window print reparent "
     "set_webview_auto_resize set_webview_background_color set_webview_focus "
     "set_webview_position set_webview_size set_webview_zoom webview_close webview_hide "
     "webview_show"},
    {"window",
     "create destroy maximize minimize request_user_attention set_always_on_bottom "
     "set_background_color set_badge_count set_badge_label set_closable set_content_protected "
     "set_cursor_grab set_cursor_icon set_cursor_position set_cursor_visible set_effects "
     "set_enabled set_focusable set_fullscreen set_icon set_ignore_cursor_events set_max_size "
     "set_maximizable set_min_size set_minimizable set_overlay_icon set_progress_bar set_shadow "
     "set_simple_fullscreen set_size_constraints set_skip_taskbar set_theme set_title "
     "set_title_bar_style set_visible_on_all_workspaces toggle_maximize unmaximize unminimize"},
    {"global-shortcut", "is_registered register register_all unregister unregister_all"},
    {"opener", "open_path"},
};

// Stream extraction splits on any run of whitespace, so line breaks or repeated blanks in the
// tables yield no empty words.
std::vector<std::string> words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

template <size_t N>
std::set<std::string> keys_of(const AreaOps (&table)[N]) {
  std::set<std::string> out;
  for (const auto& row : table)
    for (const auto& op : words(row.operations))
      out.insert("plugin:" + std::string(row.area) + "|" + op);
  return out;
}

// On a failed build the test records the error and gets an empty Authority, so later comparisons
// fail and report instead of reading a missing value.
webshell::Authority authority(std::string_view origin = kOrigin) {
  auto built = veltora::build_authority(origin);
  EXPECT_TRUE(built.ok()) << built.error().message;
  return built.ok() ? std::move(*built) : webshell::Authority();
}

TEST(Capability, GrantsExactlyTheListedOperations) {
  const auto a = authority();
  std::set<std::string> granted;
  for (const auto& [key, entries] : a.allowed()) granted.insert(key);
  // The count and the exact set are both checked, so a missing key and an extra key each fail on
  // their own.
  EXPECT_EQ(granted.size(), 102u);
  EXPECT_EQ(granted, keys_of(kGranted));
}

// Five keys are granted by two permissions each and so hold four entries. The other 97 hold two,
// which makes 97 + 5 = 102 keys.
TEST(Capability, EachGrantingPermissionAddsALocalAndARemoteEntry) {
  const std::set<std::string> granted_twice = {"plugin:event|emit", "plugin:event|emit_to",
                                               "plugin:event|listen", "plugin:event|unlisten",
                                               "plugin:window|outer_position"};
  const auto a = authority();
  size_t two = 0, four = 0;
  for (const auto& [key, entries] : a.allowed()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(entries.size(), granted_twice.contains(key) ? 4u : 2u);
    (entries.size() == 4 ? four : two)++;
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      EXPECT_EQ(e.window_patterns, kWindows);
      EXPECT_TRUE(e.webview_patterns.empty());
      // Entries alternate local then remote: even indexes are local with no URL, and odd ones
      // carry the origin pattern.
      EXPECT_EQ(e.local, i % 2 == 0);
      if (e.local) {
        EXPECT_FALSE(e.remote_url.has_value());
      } else {
        ASSERT_TRUE(e.remote_url.has_value());
        EXPECT_EQ(e.remote_url->text(), "https://app.veltora.example/*");
      }
    }
  }
  EXPECT_EQ(two, 97u);
  EXPECT_EQ(four, 5u);
}

// Every refused key must fail from both a local page and an admitted remote page. The error text
// must quote the key exactly as given.
TEST(Capability, RefusesEveryOtherOperationToEveryPage) {
  const auto a = authority();
  std::set<std::string> refused = keys_of(kRefused);
  EXPECT_EQ(refused.size(), 65u);
  // Near misses of granted keys are no grants either.
  refused.insert({"plugin:window|SET_SIZE", "plugin:Window|set_size", "plugin:window|set_size ",
                  "window|set_size", "plugin:core:window|set_size", "plugin:window|",
                  "plugin:opener|open_urls", "set_size", ""});
  const CallingPage pages[] = {{true, "webshell://localhost/index.html"},
                               {false, "https://app.veltora.example/app"}};
  for (const auto& key : refused) {
    for (const auto& page : pages) {
      SCOPED_TRACE(key + " from " + page.url);
      auto result = a.check(key, "borvak", page);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, "Command " + key + " not allowed by ACL");
    }
  }
}

TEST(Capability, CatalogueListsEveryOperationWithItsPermission) {
  auto catalogue = webshell::parse_catalogue(veltora::kCatalogueJson);
  ASSERT_TRUE(catalogue.ok()) << catalogue.error().message;
  const std::set<std::string> ids = {"core",         "core:app",    "core:event",      "core:image",
                                     "core:menu",    "core:path",   "core:resources",  "core:tray",
                                     "core:webview", "core:window", "global-shortcut", "opener"};
  std::set<std::string> listed, expected = keys_of(kGranted);
  // merge moves the refused keys into expected, so the catalogue must list exactly the granted and
  // refused operations together.
  expected.merge(keys_of(kRefused));
  for (const auto& [id, area] : catalogue->areas) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(ids.contains(id));
    // Drops the five-character "core:" prefix, so "core:window" yields keys under "window".
    std::string short_name = id.starts_with("core:") ? id.substr(5) : id;
    for (const auto& op : area.operations) {
      listed.insert("plugin:" + short_name + "|" + op);
      // Each operation needs a permission of its own. For example, "reveal_item_in_dir" maps to
      // "allow-reveal-item-in-dir", and that permission must grant only this one operation.
      std::string permission = "allow-" + op;
      std::replace(permission.begin(), permission.end(), '_', '-');
      auto it = area.permissions.find(permission);
      ASSERT_NE(it, area.permissions.end()) << permission;
      EXPECT_EQ(it->second.operations, std::vector<std::string>{op});
    }
  }
  EXPECT_EQ(catalogue->areas.size(), ids.size());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(catalogue->areas.at("core:window").default_set.size(), 26u);
  EXPECT_EQ(catalogue->areas.at("opener").default_set,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
  // This default permission names no operation of its own.
  EXPECT_TRUE(
      catalogue->areas.at("opener").permissions.at("allow-default-urls").operations.empty());
}

// A capability naming every area's default set and every named permission must resolve without
// error. Its keys must equal the whole catalogue, so no default reaches beyond the listed
// operations.
TEST(Capability, EveryPermissionOfTheCatalogueResolves) {
  auto catalogue = webshell::parse_catalogue(veltora::kCatalogueJson);
  ASSERT_TRUE(catalogue.ok()) << catalogue.error().message;
  webshell::CapabilityDef everything;
  everything.identifier = "everything";
  for (const auto& [id, area] : catalogue->areas) {
    everything.permissions.push_back(id + ":default");
    for (const auto& [name, def] : area.permissions)
      everything.permissions.push_back(id + ":" + name);
  }
  auto resolved = webshell::Authority::resolve(*catalogue, {everything});
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  std::set<std::string> resolved_keys, expected = keys_of(kGranted);
  expected.merge(keys_of(kRefused));
  for (const auto& [key, entries] : resolved->allowed()) resolved_keys.insert(key);
  EXPECT_EQ(resolved_keys, expected);
}

TEST(Capability, OpenerScopeAllowsItsUrlPatternsInOrder) {
  const auto a = authority();
  const webshell::AreaScope* scope = a.area_scope("opener");
  ASSERT_NE(scope, nullptr);
  const std::vector<nlohmann::json> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  // The allow patterns are compared as a sequence, so their order matters. Areas with no scope
  // return a null pointer rather than an empty scope.
  EXPECT_EQ(scope->allow, expected);
  EXPECT_TRUE(scope->deny.empty());
  for (const char* area : {"core", "core:window", "core:event", "global-shortcut"}) {
    SCOPED_TRACE(area);
    EXPECT_EQ(a.area_scope(area), nullptr);
  }
}

// page_is_admitted and every granted operation agree on each case, and the
// refused operations stay refused whatever the page.
void expect_admission(const webshell::Authority& a, const char* name, const char* label,
                      const CallingPage& page, bool admitted) {
  SCOPED_TRACE(name);
  // Five granted keys must follow the expected admission, and five refused keys must fail even for
  // admitted pages.
  EXPECT_EQ(veltora::page_is_admitted(a, label, page), admitted);
  for (const char* key : {"plugin:window|set_size", "plugin:event|listen", "plugin:opener|open_url",
                          "plugin:window|outer_position", "plugin:app|version"})
    EXPECT_EQ(a.check(key, label, page).ok(), admitted) << key;
  for (const char* key :
       {"plugin:window|set_title", "plugin:global-shortcut|register", "plugin:opener|open_path",
        "plugin:window|create", "plugin:webview|create_webview_window"})
    EXPECT_FALSE(a.check(key, label, page).ok()) << key;
}

struct AdmissionCase {
  const char* name;
  const char* label;
  CallingPage page;
  bool admitted;
};

// Local pages are admitted in all three windows. Remote pages are admitted only when scheme, host
// and port match the origin after canonicalising, so upper-case scheme and host with an explicit
// 443 still pass. Labels must match exactly, including case and blanks.
TEST(Capability, AdmitsTheProgramWindowsWithLocalAndServicePages) {
  const auto a = authority();
  const CallingPage local{true, "webshell://localhost/widget.html"};
  const AdmissionCase cases[] = {
      {"local page in the desk", "borvak", local, true},
      {"local page in the widget", "orrabot_widget", local, true},
      {"local page in the popover", "popover_content", local, true},
      {"desk page", "borvak", {false, "https://app.veltora.example/app"}, true},
      {"service root", "orrabot_widget", {false, "https://app.veltora.example/"}, true},
      {"query and fragment",
       "borvak",
       {false, "https://app.veltora.example/app?t=59&x=1#frag"},
       true},
      {"canonicalised address", "borvak", {false, "HTTPS://App.Veltora.Example:443/app"}, true},
      {"plain http of the service host",
       "borvak",
       {false, "http://app.veltora.example/app"},
       false},
      {"another port", "borvak", {false, "https://app.veltora.example:8443/app"}, false},
      {"another host", "borvak", {false, "https://elsewhere.example/app"}, false},
      {"a subdomain", "borvak", {false, "https://www.app.veltora.example/"}, false},
      {"host as a prefix", "borvak", {false, "https://app.veltora.example.evil/"}, false},
      {"host as credentials",
       "borvak",
       {false, "https://app.veltora.example@evil.example/"},
       false},
      {"remote page on the shell's address",
       "borvak",
       {false, "webshell://localhost/index.html"},
       false},
      {"file page", "borvak", {false, "file:///tmp/index.html"}, false},
      {"unparsable address", "borvak", {false, "not a url"}, false},
      {"label in other case", "Borvak", local, false},
      {"label in upper case", "ORRABOT_WIDGET", {false, "https://app.veltora.example/"}, false},
      {"label with a blank", "borvak ", local, false},
      {"unlabelled window", "", {false, "https://app.veltora.example/"}, false},
      {"the pop-out window", "orrabot_detached", {false, "https://app.veltora.example/"}, false},
  };
  for (const auto& c : cases) expect_admission(a, c.name, c.label, c.page, c.admitted);
}

// With an explicit port in the origin, only that scheme, host and port are admitted. A host name
// that resolves to the same address is not treated as equal.
TEST(Capability, FollowsTheServiceOriginOfTheBuild) {
  const auto a = authority("http://127.0.0.1:18765");
  const AdmissionCase cases[] = {
      {"fixture service", "borvak", {false, "http://127.0.0.1:18765/app?x#y"}, true},
      {"https on the same port", "borvak", {false, "https://127.0.0.1:18765/app"}, false},
      {"next port", "borvak", {false, "http://127.0.0.1:18766/app"}, false},
      {"default port", "borvak", {false, "http://127.0.0.1/app"}, false},
      {"localhost by name", "borvak", {false, "http://localhost:18765/app"}, false},
      {"built-in origin", "borvak", {false, "https://app.veltora.example/app"}, false},
  };
  for (const auto& c : cases) expect_admission(a, c.name, c.label, c.page, c.admitted);
}

TEST(Capability, AnUnreadableServiceOriginFailsTheBuild) {
  struct Case {
    const char* origin;
    const char* message;
  };
  const Case cases[] = {
      {"app.veltora.example",
       "capability \"app-capability\": invalid URL pattern \"app.veltora.example/*\": no scheme "
       "and authority"},
      {"", "capability \"app-capability\": invalid URL pattern \"/*\": no scheme and authority"},
      {"https://app.veltora.example:99999",
       "capability \"app-capability\": invalid URL pattern \"https://app.veltora.example:99999/*\": "
       "invalid port number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    auto built = veltora::build_authority(c.origin);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().message, c.message);
  }
}

}  // namespace

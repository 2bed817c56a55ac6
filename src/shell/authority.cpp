/*
 * Reads the permission catalogue and capability documents from JSON and resolves them into the
 * rules deciding which pages may call which commands. The catalogue holds areas, each with
 * operations, named permissions granting some of them with optional allow and deny scopes, and a
 * default set. Capabilities name window patterns, whether local pages qualify, which remote URL
 * patterns do, and permission references. Authority::resolve expands each reference, through
 * default sets, into per-command rows of grant entries and gathers scope values per area; check
 * needs one entry of the command's row to admit the calling window and page, and admits asks that
 * of any row.
 */
#include "webshell/authority.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>

namespace webshell {
namespace {

using nlohmann::json;

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The data is compiled in, so a member nobody reads is a typo, not an
// extension: refuse it rather than grant less than meant.
Result<void> only_members(const json& object, std::initializer_list<std::string_view> known,
                          const std::string& where) {
  // A value that is not an object is refused here first, which is how a permission, scope or area
  // of the wrong type is reported.
  if (!object.is_object()) return make_error(where + " must be an object");
  for (const auto& item : object.items())
    if (std::find(known.begin(), known.end(), item.key()) == known.end())
      return make_error(where + ": unknown member " + in_quotes(item.key()));
  return {};
}

// A list of texts; a missing member is an empty list.
Result<std::vector<std::string>> texts(const json& object, const char* member,
                                       const std::string& where) {
  std::vector<std::string> out;
  auto it = object.find(member);
  if (it == object.end()) return out;
  // One message serves both a member that is not a list and a list holding a non-text item.
  auto refused = make_error(where + ": " + member + " must be a list of texts");
  if (!it->is_array()) return refused;
  for (const auto& item : *it) {
    if (!item.is_string()) return refused;
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<json> parse_json(std::string_view text, const char* what) {
  // With exceptions off, nlohmann::json marks bad input as discarded instead of throwing.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return make_error(std::string(what) + " is not valid JSON");
  return doc;
}

Result<PermissionDef> parse_permission(const json& v, const AreaDef& area,
                                       const std::string& where) {
  if (auto ok = only_members(v, {"operations", "scope"}, where); !ok) return ok.error();
  PermissionDef def;
  auto ops = texts(v, "operations", where);
  if (!ops) return ops.error();
  // A granted operation must be listed by the area, which is why the area's operations are parsed
  // before its permissions.
  for (const auto& op : *ops)
    if (std::find(area.operations.begin(), area.operations.end(), op) == area.operations.end())
      return make_error(where + " grants " + in_quotes(op) +
                        ", which is not an operation of its area");
  def.operations = std::move(*ops);
  if (auto it = v.find("scope"); it != v.end()) {
    const std::string scope_where = where + ": scope";
    if (auto ok = only_members(*it, {"allow", "deny"}, scope_where); !ok) return ok.error();
    for (const char* side : {"allow", "deny"})
      if (it->contains(side) && !(*it)[side].is_array())
        return make_error(scope_where + ": " + side + " must be a list");
    def.scope = *it;
  }
  return def;
}

Result<AreaDef> parse_area(const json& v, const std::string& where) {
  if (auto ok = only_members(v, {"operations", "permissions", "default"}, where); !ok)
    return ok.error();
  AreaDef area;
  auto ops = texts(v, "operations", where);
  if (!ops) return ops.error();
  area.operations = std::move(*ops);
  if (std::set<std::string>(area.operations.begin(), area.operations.end()).size() !=
      area.operations.size())
    return make_error(where + " lists an operation twice");
  if (auto it = v.find("permissions"); it != v.end()) {
    if (!it->is_object()) return make_error(where + ": permissions must be an object");
    for (const auto& [name, def] : it->items()) {
      const std::string pwhere = where + ", permission " + in_quotes(name);
      // "default" names the default set; ':' separates areas in references.
      if (name.empty() || name == "default" || name.find(':') != std::string::npos)
        return make_error(pwhere + ": not a permission name");
      auto parsed = parse_permission(def, area, pwhere);
      if (!parsed) return parsed.error();
      area.permissions.emplace(name, std::move(*parsed));
    }
  }
  auto defaults = texts(v, "default", where);
  if (!defaults) return defaults.error();
  // Plain names must be permissions of this area; names with ':' refer elsewhere and are only
  // looked up when expand follows them.
  for (const auto& name : *defaults)
    if (name.find(':') == std::string::npos && !area.permissions.contains(name))
      return make_error(where + ": the default set names the unknown permission " +
                        in_quotes(name));
  area.default_set = std::move(*defaults);
  return area;
}

// "core:window" -> "window", "opener" -> "opener": the area as operation
// keys name it.
std::string_view key_area(std::string_view area_id) {
  constexpr std::string_view kCore = "core:";
  // Example: "core:window" becomes "window", which resolve puts into keys such as
  // "plugin:window|op", while scopes stay under the full area id.
  return area_id.starts_with(kCore) ? area_id.substr(kCore.size()) : area_id;
}

// One permission reached by a capability, with the area it came from; the pointer aims into the
// catalogue's map and is used only while resolve runs.
struct Granting {
  std::string area;
  const PermissionDef* permission;
};

// Expands a reference ("core:default", "core:window:allow-set-size") into
// the permissions it names, default sets included, in order.
Result<void> expand(const Catalogue& catalogue, std::string_view reference,
                    std::vector<Granting>& out, std::vector<std::string>& expanding) {
  // The last ':' splits, so an area id may itself hold colons: "core:window:allow-set-size" gives
  // area "core:window" and name "allow-set-size".
  size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos)
    return make_error("permission " + in_quotes(reference) + " names no area");
  std::string area_id(reference.substr(0, colon));
  std::string_view name = reference.substr(colon + 1);
  auto area = catalogue.areas.find(area_id);
  if (area == catalogue.areas.end())
    return make_error("permission " + in_quotes(reference) + " names an unknown area");
  if (name != "default") {
    auto perm = area->second.permissions.find(std::string(name));
    if (perm == area->second.permissions.end())
      return make_error("permission " + in_quotes(reference) + " names nothing");
    out.push_back({area_id, &perm->second});
    return {};
  }
  // expanding holds the areas whose default sets are being expanded right now, so meeting one
  // again means a cycle; reaching the same default set twice side by side is allowed, since it is
  // popped once done.
  if (std::find(expanding.begin(), expanding.end(), area_id) != expanding.end())
    return make_error("the default set of " + in_quotes(area_id) + " includes itself");
  expanding.push_back(area_id);
  for (const auto& member : area->second.default_set) {
    // A plain member names a permission of the same area, so "allow-x" in the default set of
    // "core:window" becomes "core:window:allow-x"; a member with ':' is taken as it stands.
    std::string full = member.find(':') == std::string::npos ? area_id + ":" + member : member;
    if (auto ok = expand(catalogue, full, out, expanding); !ok) return ok;
  }
  expanding.pop_back();
  return {};
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, label); });
}

// `url` is the parsed address of a remote page, null for a local page or a
// remote address that does not parse (which no remote entry admits).
bool entry_admits(const GrantEntry& entry, std::string_view window_label, bool local,
                  const Url* url) {
  if (entry.local != local) return false;
  // A remote entry admits only a parsed address its pattern matches; a local entry ignores the
  // address.
  if (!local && !(url && entry.remote_url && entry.remote_url->matches(*url))) return false;
  // A web view carries the label of the window it belongs to.
  return any_matches(entry.webview_patterns, window_label) ||
         any_matches(entry.window_patterns, window_label);
}

std::optional<Url> remote_address(const CallingPage& page) {
  if (page.local) return std::nullopt;
  auto url = Url::parse(page.url);
  if (!url) return std::nullopt;
  return std::move(*url);
}

}  // namespace

Result<Catalogue> parse_catalogue(std::string_view text) {
  auto doc = parse_json(text, "the permission catalogue");
  if (!doc) return doc.error();
  if (!doc->is_object()) return make_error("the permission catalogue must be an object of areas");
  Catalogue catalogue;
  for (const auto& [id, value] : doc->items()) {
    auto area = parse_area(value, "area " + in_quotes(id));
    if (!area) return area.error();
    catalogue.areas.emplace(id, std::move(*area));
  }
  return catalogue;
}

Result<CapabilityDef> parse_capability(std::string_view text) {
  auto doc = parse_json(text, "the capability");
  if (!doc) return doc.error();
  const std::string where = "the capability";
  if (auto ok =
          only_members(*doc, {"identifier", "windows", "local", "remote", "permissions"}, where);
      !ok)
    return ok.error();
  CapabilityDef cap;
  auto id = doc->find("identifier");
  if (id == doc->end() || !id->is_string() || id->get<std::string>().empty())
    return make_error(where + " needs an identifier");
  cap.identifier = id->get<std::string>();
  const std::string named = "capability " + in_quotes(cap.identifier);
  if (auto local = doc->find("local"); local != doc->end()) {
    if (!local->is_boolean()) return make_error(named + ": local must be true or false");
    cap.local = local->get<bool>();
  }
  if (auto remote = doc->find("remote"); remote != doc->end()) {
    if (auto ok = only_members(*remote, {"urls"}, named + ": remote"); !ok) return ok.error();
    auto urls = texts(*remote, "urls", named + ": remote");
    if (!urls) return urls.error();
    cap.remote_urls = std::move(*urls);
  }
  auto windows = texts(*doc, "windows", named);
  if (!windows) return windows.error();
  cap.windows = std::move(*windows);
  auto permissions = texts(*doc, "permissions", named);
  if (!permissions) return permissions.error();
  cap.permissions = std::move(*permissions);
  return cap;
}

Result<Authority> Authority::resolve(const Catalogue& catalogue,
                                     const std::vector<CapabilityDef>& capabilities) {
  Authority authority;
  for (const auto& cap : capabilities) {
    // Errors from patterns and expansion are prefixed with the capability's identifier.
    const std::string named = "capability " + in_quotes(cap.identifier) + ": ";
    std::vector<UrlPattern> remotes;
    for (const auto& text : cap.remote_urls) {
      auto pattern = UrlPattern::parse(text);
      if (!pattern) return make_error(named + pattern.error().message);
      remotes.push_back(std::move(*pattern));
    }
    std::vector<Granting> grantings;
    std::vector<std::string> expanding;
    // Any failed expansion ends resolve, so the expanding stack, fresh for each capability, is
    // never reused after an error.
    for (const auto& reference : cap.permissions)
      if (auto ok = expand(catalogue, reference, grantings, expanding); !ok)
        return make_error(named + ok.error().message);

    // One local entry and one per remote pattern, for each permission that
    // grants the operation: a second grant adds entries, not rights.
    for (const auto& g : grantings) {
      // Example: a capability with local set and two remote patterns, granting operation op of
      // area "core:window", adds three entries to the row "plugin:window|op", each carrying the
      // capability's window patterns and no webview patterns.
      for (const auto& op : g.permission->operations) {
        auto& row = authority.allowed_["plugin:" + std::string(key_area(g.area)) + "|" + op];
        if (cap.local) row.push_back(GrantEntry{cap.windows, {}, true, std::nullopt});
        for (const auto& remote : remotes)
          row.push_back(GrantEntry{cap.windows, {}, false, remote});
      }
      // Each granting appends its scope values again, so a permission reached twice, by two
      // references or two capabilities, repeats its allow and deny values.
      if (g.permission->scope.is_object()) {
        AreaScope& scope = authority.area_scopes_[g.area];
        // The empty-array default lets a scope holding only one side add nothing for the other.
        for (const auto& v : g.permission->scope.value("allow", json::array()))
          scope.allow.push_back(v);
        for (const auto& v : g.permission->scope.value("deny", json::array()))
          scope.deny.push_back(v);
      }
    }
  }
  return authority;
}

Result<void> Authority::check(std::string_view key, std::string_view window_label,
                              const CallingPage& page) const {
  // A key with no row and a row no entry admits give the same refusal.
  if (auto row = allowed_.find(key); row != allowed_.end()) {
    const auto url = remote_address(page);
    const Url* address = url ? &*url : nullptr;
    for (const auto& entry : row->second)
      if (entry_admits(entry, window_label, page.local, address)) return {};
  }
  return make_error("Command " + std::string(key) + " not allowed by ACL");
}

// True when the window and page would pass check for at least one command key.
bool Authority::admits(std::string_view window_label, const CallingPage& page) const {
  const auto url = remote_address(page);
  const Url* address = url ? &*url : nullptr;
  for (const auto& [key, entries] : allowed_)
    for (const auto& entry : entries)
      if (entry_admits(entry, window_label, page.local, address)) return true;
  return false;
}

const AreaScope* Authority::area_scope(std::string_view area) const {
  auto it = area_scopes_.find(area);
  // The pointer aims into this authority, so it lives no longer than the object; an area none of
  // whose granted permissions had a scope gives null.
  return it == area_scopes_.end() ? nullptr : &it->second;
}

}  // namespace webshell

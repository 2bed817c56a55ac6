// The path area of the shell's own operations. The rules on paths are in
// webshell/path_rules.hpp; here are only what asks the system: the current
// folder and the base folders.

#include <glib.h>

#include "gobject_ptr.hpp"
#include "shell_app.hpp"
#include "shell_op.hpp"
#include "webshell/path_rules.hpp"

namespace webshell::gtk {
namespace {

using nlohmann::json;

// Answers with |value|, or returns its refusal.
Result<void> answer_result(Invoke& in, const Result<std::string>& value) {
  // A refusal from the path rules becomes this operation's error, with nothing answered.
  if (!value) return value.error();
  in.reply.resolve(*value);
  return {};
}

Result<void> path_basename(ShellApp&, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(const std::string path, a.text("path"));
  WEBSHELL_ASSIGN(const auto ext, a.optional_text("ext"));
  // An absent "ext" passes as an empty optional to basename.
  return answer_result(in, paths::basename(path, ext));
}

Result<void> path_dirname(ShellApp&, Invoke& in) {
  WEBSHELL_ASSIGN(const std::string path, OpArgs(in).text("path"));
  return answer_result(in, paths::dirname(path));
}

Result<void> path_extname(ShellApp&, Invoke& in) {
  WEBSHELL_ASSIGN(const std::string path, OpArgs(in).text("path"));
  return answer_result(in, paths::extname(path));
}

Result<void> path_is_absolute(ShellApp&, Invoke& in) {
  WEBSHELL_ASSIGN(const std::string path, OpArgs(in).text("path"));
  return answer(in, paths::is_absolute(path));
}

Result<void> path_join(ShellApp&, Invoke& in) {
  WEBSHELL_ASSIGN(const auto parts, OpArgs(in).text_list("paths"));
  // The joined parts are normalized before the answer, as the resolve operation also does.
  return answer_result(in, paths::normalize(paths::join(parts)));
}

Result<void> path_normalize(ShellApp&, Invoke& in) {
  WEBSHELL_ASSIGN(const std::string path, OpArgs(in).text("path"));
  return answer_result(in, paths::normalize(path));
}

Result<void> path_resolve(ShellApp&, Invoke& in) {
  WEBSHELL_ASSIGN(const auto given, OpArgs(in).text_list("paths"));
  GUniquePtr<char> cwd(g_get_current_dir());
  // The current folder goes first, so every part given is joined after it.
  std::vector<std::string> parts{cwd.get()};
  parts.insert(parts.end(), given.begin(), given.end());
  return answer_result(in, paths::normalize(paths::join(parts)));
}

// The base folders pages may name, by name or by their place in this list.
std::optional<std::string> base_directory(ShellApp& app, const std::string& name) {
  const std::string id = app.context().config.identifier;
  auto special = [](GUserDirectory d) -> std::optional<std::string> {
    const char* dir = g_get_user_special_dir(d);
    // A special folder the desktop does not define yields none, which the caller reports as
    // "unknown path".
    if (!dir) return std::nullopt;
    return std::string(dir);
  };
  // App folders are the named base with the configured identifier appended, as in "<config
  // dir>/<identifier>".
  auto under = [&](const char* base) { return std::string(base) + "/" + id; };
  if (name == "Audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "Cache") return std::string(g_get_user_cache_dir());
  if (name == "Config") return std::string(g_get_user_config_dir());
  // Data and LocalData, like AppData and AppLocalData below, name the same folder on this desktop.
  if (name == "Data" || name == "LocalData") return std::string(g_get_user_data_dir());
  if (name == "Document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "Download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "Picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "Public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "Video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "Temp") return std::string(g_get_tmp_dir());
  if (name == "AppConfig") return under(g_get_user_config_dir());
  if (name == "AppData" || name == "AppLocalData") return under(g_get_user_data_dir());
  if (name == "AppCache") return under(g_get_user_cache_dir());
  // The log folder is "logs" under the app's data folder.
  if (name == "AppLog") return under(g_get_user_data_dir()) + "/logs";
  if (name == "Desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "Home") return std::string(g_get_home_dir());
  if (name == "Template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "Runtime") return std::string(g_get_user_runtime_dir());
  // Names with no case here, such as Resource, Executable and Font, yield none.
  return std::nullopt;
}

Result<void> path_resolve_directory(ShellApp& app, Invoke& in) {
  // A number picks the name at that place: 2 gives "Cache", 13 gives "AppConfig". Place 0 and the
  // names base_directory does not know end as "unknown path".
  static const char* kByNumber[] = {
      "",         "Audio",      "Cache",   "Config",       "Data",     "LocalData",
      "Document", "Download",   "Picture", "Public",       "Video",    "Resource",
      "Temp",     "AppConfig",  "AppData", "AppLocalData", "AppCache", "AppLog",
      "Desktop",  "Executable", "Font",    "Home",         "Runtime",  "Template"};
  const OpArgs a(in);
  WEBSHELL_ASSIGN(const json* d, a.require("directory"));
  std::string name;
  // A text is taken as a name; a number must be unsigned and below 24. A negative or fractional
  // number, 24 or any other type is refused.
  if (d->is_string())
    name = d->get<std::string>();
  else if (d->is_number_unsigned() && d->get<uint64_t>() < std::size(kByNumber))
    name = kByNumber[d->get<uint64_t>()];
  else
    return a.refuse("directory", "expected a base directory");
  auto base = base_directory(app, name);
  // Unknown names and special folders the desktop lacks both end here.
  if (!base) return make_error("unknown path");
  std::string path = *base;
  WEBSHELL_ASSIGN(const auto rest, a.optional_text("path"));
  // With no "path" or an empty one, the base is answered as it is, not normalized.
  if (rest && !rest->empty()) path = paths::normalize(paths::join({path, *rest}));
  return answer(in, path);
}

// Operation names to handlers; path_operations hands out this table.
constexpr OpBinding kPath[] = {
    {"plugin:path|basename", path_basename},
    {"plugin:path|dirname", path_dirname},
    {"plugin:path|extname", path_extname},
    {"plugin:path|is_absolute", path_is_absolute},
    {"plugin:path|join", path_join},
    {"plugin:path|normalize", path_normalize},
    {"plugin:path|resolve", path_resolve},
    {"plugin:path|resolve_directory", path_resolve_directory},
};

}  // namespace

std::span<const OpBinding> path_operations() { return kPath; }

}  // namespace webshell::gtk

// The opener area of the shell's own operations: addresses in the default
// handler, files shown in their folder.

#include "shell_app.hpp"
#include "shell_op.hpp"
#include "webshell/opener.hpp"

namespace webshell::gtk {
namespace {

Result<void> opener_open_url(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(const std::string url, OpArgs(in).text("url"));
  // The opener's URL scope: "*" stands for any text.
  bool allowed = false;
  if (const AreaScope* scope = app.context().authority.area_scope("opener")) {
    for (const auto& entry : scope->allow)
      if (entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
          glob_match(entry["url"].get<std::string>(), url))
        allowed = true;
    for (const auto& entry : scope->deny)
      if (entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
          glob_match(entry["url"].get<std::string>(), url))
        allowed = false;
  }
  if (!allowed) return make_error("Not allowed to open url " + url);
  WEBSHELL_TRY(open_uri(url));
  return answer(in, nullptr);
}

Result<void> opener_reveal_item_in_dir(ShellApp&, Invoke& in) {
  WEBSHELL_ASSIGN(const std::string path, OpArgs(in).text("path"));
  WEBSHELL_TRY(reveal_item_in_dir(path));
  return answer(in, nullptr);
}

constexpr OpBinding kOpener[] = {
    {"plugin:opener|open_url", opener_open_url},
    {"plugin:opener|reveal_item_in_dir", opener_reveal_item_in_dir},
};

}  // namespace

std::span<const OpBinding> opener_operations() { return kOpener; }

}  // namespace webshell::gtk

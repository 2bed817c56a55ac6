/*
 * Checks that the handlers bound for the shell's operations match kShellOperations one to one, and
 * collects every fault into a single error.
 */
#include "webshell/shell_operations.hpp"

#include <algorithm>
#include <map>
#include <string>

namespace webshell {

Result<void> check_operation_binding(std::span<const std::string_view> bound) {
  std::map<std::string_view, int> times;
  for (std::string_view name : kShellOperations) times[name] = 0;
  std::string faults;
  auto note = [&faults](const char* what, std::string_view name) {
    faults += (faults.empty() ? "" : "; ") + std::string(what) + " `" + std::string(name) + "`";
  };
  // A name bound three or more times is reported once, when its count reaches two.
  for (std::string_view name : bound) {
    auto it = times.find(name);
    if (it == times.end())
      note("no such operation", name);
    else if (++it->second == 2)
      note("bound twice", name);
  }
  // Unbound operations come after the faults found in |bound|, in the map's sorted name order.
  for (const auto& [name, count] : times)
    if (count == 0) note("no handler for", name);
  if (!faults.empty()) return make_error("the shell's operations are bound wrongly: " + faults);
  return {};
}

}  // namespace webshell

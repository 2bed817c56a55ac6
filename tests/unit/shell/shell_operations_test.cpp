// The names of the shell's operations, kept in three places, agree: the
// capability grants exactly the implemented ones, and the bridge calls
// only names the catalogue knows.
#include "webshell/shell_operations.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "capability.hpp"

namespace {

using namespace webshell;

// Gathers kShellOperations into a set. The set's size equals the array's only when no name
// repeats.
std::set<std::string> implemented() {
  std::set<std::string> out;
  for (std::string_view name : kShellOperations) out.emplace(name);
  return out;
}

TEST(ShellOperations, NamesAreUniqueAndWellFormed) {
  // "plugin:", then a lowercase area that may hold hyphens, a bar, and an operation of lowercase
  // letters and underscores.
  const std::regex form("plugin:[a-z-]+\\|[a-z_]+");
  for (std::string_view name : kShellOperations)
    EXPECT_TRUE(std::regex_match(std::string(name), form)) << name;
  EXPECT_EQ(implemented().size(), std::size(kShellOperations));
}

TEST(ShellOperations, TheCapabilityGrantsExactlyTheImplementedOperations) {
  auto authority = veltora::build_authority("https://app.veltora.example");
  ASSERT_TRUE(authority.ok()) << authority.error().message;
  std::set<std::string> granted;
  // The capability's allowed keys must equal the implemented set, neither more nor fewer.
  for (const auto& [key, entries] : authority->allowed()) granted.insert(key);
  EXPECT_EQ(granted, implemented());
}

// Every operation key the catalogue lists, "plugin:AREA|OPERATION" with
// the area's "core:" dropped, as pages call them.
std::set<std::string> catalogued() {
  // A catalogue that fails to parse is reported here and yields an empty set.
  auto catalogue = parse_catalogue(veltora::kCatalogueJson);
  EXPECT_TRUE(catalogue.ok());
  std::set<std::string> out;
  if (!catalogue.ok()) return out;
  for (const auto& [area, def] : catalogue->areas) {
    // An area starting with "core:" loses those five characters, so "core:x" is called as
    // "plugin:x|…".
    const std::string name = area.rfind("core:", 0) == 0 ? area.substr(5) : area;
    for (const auto& op : def.operations) out.insert("plugin:" + name + "|" + op);
  }
  return out;
}

std::string bridge_script() {
  // Reads the whole bridge script named by the WEBSHELL_BRIDGE_JS path. An unreadable file gives
  // an empty text, and the match-count checks in bridge_calls then fail.
  std::ifstream in(WEBSHELL_BRIDGE_JS);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The quoted names in |list| ("'a', 'b', …").
std::vector<std::string> quoted(const std::string& list) {
  std::vector<std::string> out;
  // Only single-quoted names made of lowercase letters and underscores are taken; anything else in
  // the list is skipped.
  const std::regex name("'([a-z_]+)'");
  for (std::sregex_iterator it(list.begin(), list.end(), name), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

// The operation keys the bridge calls: op('AREA', 'NAME' …) calls, the
// window operations' list, each areaApi('AREA', [names]) and the
// global-shortcut helpers.
std::set<std::string> bridge_calls(const std::string& js) {
  std::set<std::string> out;
  auto add = [&out](const std::string& area, const std::string& op) {
    out.insert("plugin:" + area + "|" + op);
  };
  auto each = [&js](const std::string& pattern, auto on_match) {
    const std::regex re(pattern);
    size_t found = 0;
    for (std::sregex_iterator it(js.begin(), js.end(), re), end; it != end; ++it, ++found)
      on_match(*it);
    // Every pattern must match at least once; a zero count means the bridge's text has changed
    // shape and its calls would go unseen.
    EXPECT_GT(found, 0u) << "the bridge no longer reads as expected: " << pattern;
  };
  each(R"(op\('([a-z-]+)', '([a-z_]+)')", [&](const std::smatch& m) { add(m[1], m[2]); });
  each(R"(const WINDOW_OPS = \[([^\]]*)\])", [&](const std::smatch& m) {
    for (const auto& op : quoted(m[1])) add("window", op);
  });
  // Adds no keys; it only checks that window operations are still called through op with a
  // variable name, whose values the WINDOW_OPS list supplies.
  each(R"(op\('window', name)", [](const std::smatch&) {});
  each(R"(areaApi\('([a-z-]+)', \[([^\]]*)\])", [&](const std::smatch& m) {
    for (const auto& op : quoted(m[2])) add(m[1], op);
  });
  // Likewise for global shortcuts, whose names the shortcut('…') helper calls supply.
  each(R"(op\('global-shortcut', name)", [](const std::smatch&) {});
  each(R"(shortcut\('([a-z_]+)'\))", [&](const std::smatch& m) { add("global-shortcut", m[1]); });
  return out;
}

TEST(ShellOperations, EveryOperationTheBridgeCallsIsInTheCatalogue) {
  const std::set<std::string> known = catalogued();
  const std::set<std::string> calls = bridge_calls(bridge_script());
  ASSERT_FALSE(calls.empty());
  for (const auto& key : calls) EXPECT_TRUE(known.contains(key)) << key;
  // Each implemented operation is in the catalogue too.
  for (const auto& key : implemented()) EXPECT_TRUE(known.contains(key)) << key;
}

TEST(ShellOperations, ABindingNamesEachOperationOnce) {
  std::vector<std::string_view> bound(std::begin(kShellOperations), std::end(kShellOperations));
  EXPECT_TRUE(check_operation_binding(bound).ok());

  // Three faulty bindings built from the full list: one name added twice, the first name left out,
  // and a name that is not in kShellOperations.
  auto twice = bound;
  twice.push_back("plugin:menu|new");
  auto missing = std::vector<std::string_view>(bound.begin() + 1, bound.end());
  auto unknown = bound;
  unknown.push_back("plugin:window|set_title");
  struct Case {
    const char* name;
    std::vector<std::string_view> bound;
    std::string expected;
  };
  const std::string p = "the shell's operations are bound wrongly: ";
  const Case cases[] = {
      {"twice", twice, p + "bound twice `plugin:menu|new`"},
      {"missing", missing, p + "no handler for `" + std::string(kShellOperations[0]) + "`"},
      {"unknown", unknown, p + "no such operation `plugin:window|set_title`"},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_operation_binding(c.bound);
    ASSERT_FALSE(checked.ok());
    // An empty binding must fail as well, but only its failure is checked, not its text.
    if (!c.expected.empty()) {
      EXPECT_EQ(checked.error().message, c.expected);
    }
  }
}

}  // namespace

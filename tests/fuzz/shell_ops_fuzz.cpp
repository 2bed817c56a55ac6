// The portable side of the shell's own operations: the capability check
// every call passes, and the menu tree pages build (each byte an
// operation on a few nodes), whose bookkeeping must hold after every step.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build_settings.hpp"
#include "capability.hpp"
#include "webshell/menu_tree.hpp"
#include "webshell/page_budget.hpp"

namespace {

// A minimal menu node: items lists children in order, duplicates allowed, and holders maps each
// parent to how often it lists this node. The destructor calls release_items while the node's
// items are still present.
struct Node {
  ~Node() { webshell::release_items(*this); }
  std::vector<std::shared_ptr<Node>> items;
  std::unordered_map<Node*, size_t> holders;
};

// Every item lists its holder as often as the holder lists it.
void check(const std::vector<std::shared_ptr<Node>>& nodes) {
  // Empty slots are skipped. For each node, every child's holders entry must equal how often the
  // node lists it, and no holder may be left at zero.
  for (const auto& n : nodes) {
    if (!n) continue;
    std::unordered_map<const Node*, size_t> counts;
    for (const auto& item : n->items) ++counts[item.get()];
    for (const auto& [item, times] : counts) {
      auto it = item->holders.find(n.get());
      if (it == item->holders.end() || it->second != times) __builtin_trap();
    }
    for (const auto& [holder, times] : n->holders)
      if (times == 0) __builtin_trap();
  }
}

void menu_ops(const uint8_t* data, size_t size) {
  // Eight slots, reached by three-bit indexes.
  std::vector<std::shared_ptr<Node>> nodes(8);
  // At most 64 nodes can be made; each reset gives a unit back.
  webshell::Budget budget(64, "resources");
  for (size_t i = 0; i + 1 < size; i += 2) {
    // Each byte pair is one step. For example, bytes 0x45 and 0x1A give op 0x45 >> 5 = 2, a = 5, b
    // = 2, and position 0x1A >> 3 = 3, taken modulo the number of allowed positions.
    const unsigned op = data[i] >> 5, a = data[i] & 7, b = data[i + 1] & 7;
    switch (op) {
      case 0:
      case 1:
        // A node is made only in an empty slot and only if the budget grants a unit.
        if (!nodes[a] && budget.take(1)) nodes[a] = std::make_shared<Node>();
        break;
      case 2:
      case 3:
        // The insert happens only when can_place says Fits. The position runs from 0 to
        // items.size(), so appending at the end is possible.
        if (nodes[a] && nodes[b] &&
            webshell::can_place(*nodes[a], webshell::levels_above(*nodes[a]), *nodes[b]) ==
                webshell::Placing::Fits)
          webshell::insert_items(*nodes[a], (data[i + 1] >> 3) % (nodes[a]->items.size() + 1),
                                 {nodes[b]});
        break;
      case 4:
        // The empty check comes first because the position is taken modulo the item count.
        if (nodes[a] && !nodes[a]->items.empty())
          (void)webshell::take_item(*nodes[a], (data[i + 1] >> 3) % nodes[a]->items.size());
        break;
      case 5:
        if (nodes[a]) {
          // Only the slot's reference is dropped, so the node lives on while another node still
          // lists it.
          nodes[a].reset();
          budget.give(1);
        }
        break;
      default:
        // Ops 6 and 7 trap when the levels above and below together exceed kMaxMenuDepth + 2.
        if (nodes[a] && webshell::levels_above(*nodes[a]) + webshell::levels_below(*nodes[a]) >
                            webshell::kMaxMenuDepth + 2)
          __builtin_trap();  // a chain grew past the limit
        break;
    }
    // The bookkeeping is checked after each step, so the first step that breaks it traps.
    check(nodes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const webshell::Authority authority = [] {
    auto made = veltora::build_authority(veltora::kBuildSettings.service_origin);
    // A failed build traps, since every later check would then test nothing.
    if (!made) __builtin_trap();
    return std::move(*made);
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The key runs up to the first line feed and the address follows it. With no line feed the
  // address is empty.
  const size_t cut = text.find('\n');
  const std::string key(text.substr(0, cut));
  const std::string address(cut == std::string_view::npos ? std::string_view()
                                                          : text.substr(cut + 1));
  // Each label is tried from a local page and a remote page; "Borvak" differs from "borvak" only
  // in case.
  for (const char* label : {"borvak", "popover_content", "Borvak"}) {
    (void)authority.check(key, label, webshell::CallingPage{false, address});
    (void)authority.check(key, label, webshell::CallingPage{true, address});
  }
  menu_ops(data, size);
  return 0;
}

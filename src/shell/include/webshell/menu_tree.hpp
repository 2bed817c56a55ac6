// The shape of the menus pages build: a node holds its items by shared
// pointer and knows which nodes hold it, so that one item may sit in several
// menus. Every walk here keeps its own stack: a page can make chains far
// deeper than the thread's stack. Loop thread only.
//
// A node type passes itself as Node and has the members
//   std::vector<std::shared_ptr<Node>> items;
//   std::unordered_map<Node*, size_t> holders;  // holder -> times held
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace webshell {

// Menus an item may sit in, one inside the other.
inline constexpr size_t kMaxMenuDepth = 32;

namespace menu_tree_detail {

template <class Node>
const Node* node_of(const std::shared_ptr<Node>& p) {
  return p.get();
}
template <class Node, class Count>
const Node* node_of(const std::pair<Node* const, Count>& p) {
  return p.first;
}

// Nodes on the longest chain from |start| through |next| (a member pointer
// to items or holders), |start| counted.
template <class Node, class Links>
size_t longest_chain(const Node& start, Links Node::*next) {
  using Iter = typename Links::const_iterator;
  struct Frame {
    const Node* node;
    Iter at;
    size_t best;
  };
  std::unordered_map<const Node*, size_t> done;
  std::vector<Frame> stack{{&start, (start.*next).begin(), 0}};
  while (true) {
    Frame& f = stack.back();
    if (f.at != (f.node->*next).end()) {
      const Node* n = node_of(*f.at++);
      if (auto d = done.find(n); d != done.end())
        f.best = std::max(f.best, d->second);
      else
        stack.push_back({n, (n->*next).begin(), 0});
      continue;
    }
    const size_t length = f.best + 1;
    const Node* finished = f.node;
    done.emplace(finished, length);
    stack.pop_back();
    if (stack.empty()) return length;
    stack.back().best = std::max(stack.back().best, length);
  }
}

}  // namespace menu_tree_detail

// Nodes on the longest chain from a node no menu holds down to |node|.
template <class Node>
size_t levels_above(const Node& node) {
  return menu_tree_detail::longest_chain(node, &Node::holders);
}

// Nodes on the longest chain from |node| down to an item holding nothing.
template <class Node>
size_t levels_below(const Node& node) {
  return menu_tree_detail::longest_chain(node, &Node::items);
}

// Whether |target| is |from| or sits somewhere inside it.
template <class Node>
bool reaches(const Node& from, const Node* target) {
  std::unordered_set<const Node*> seen{&from};
  std::vector<const Node*> stack{&from};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n == target) return true;
    for (const auto& child : n->items)
      if (seen.insert(child.get()).second) stack.push_back(child.get());
  }
  return false;
}

// Whether |item| may go into |menu| without a chain of more than
// kMaxMenuDepth menus above an item, and without holding itself.
// |menu_above| is levels_above(menu).
enum class Placing { Fits, HoldsMenu, TooDeep };

template <class Node>
Placing can_place(const Node& menu, size_t menu_above, const Node& item) {
  if (reaches(item, &menu)) return Placing::HoldsMenu;
  // The chain through |item|'s deepest item holds |menu_above| menus, then
  // those in |item| down to that item, which is no menu.
  if (menu_above + levels_below(item) - 1 > kMaxMenuDepth) return Placing::TooDeep;
  return Placing::Fits;
}

template <class Node>
void insert_items(Node& menu, size_t pos, const std::vector<std::shared_ptr<Node>>& items) {
  menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(pos), items.begin(),
                    items.end());
  for (const auto& item : items) ++item->holders[&menu];
}

namespace menu_tree_detail {

template <class Node>
void unhold(Node& item, Node* menu) {
  auto it = item.holders.find(menu);
  if (it != item.holders.end() && --it->second == 0) item.holders.erase(it);
}

}  // namespace menu_tree_detail

// Takes the item at |pos| out of |menu| and returns it.
template <class Node>
std::shared_ptr<Node> take_item(Node& menu, size_t pos) {
  std::shared_ptr<Node> item = std::move(menu.items[pos]);
  menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(pos));
  menu_tree_detail::unhold(*item, &menu);
  return item;
}

// Lets go of |menu|'s items, and of theirs where nothing else holds them,
// without recursing: a node's destructor calls this, so that a chain of any
// length goes one node at a time.
template <class Node>
void release_items(Node& menu) {
  std::vector<std::shared_ptr<Node>> loose;
  auto detach = [&loose](Node& holder) {
    for (auto& item : holder.items) {
      menu_tree_detail::unhold(*item, &holder);
      loose.push_back(std::move(item));
    }
    holder.items.clear();
  };
  detach(menu);
  while (!loose.empty()) {
    std::shared_ptr<Node> n = std::move(loose.back());
    loose.pop_back();
    if (n.use_count() == 1) detach(*n);
    // |n| goes here, holding nothing.
  }
}

}  // namespace webshell

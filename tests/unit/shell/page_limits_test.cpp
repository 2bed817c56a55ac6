// What a faulty page can send or make: the message depth, the menu depth
// and the page budgets, each at its limit and one past it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "webshell/menu_tree.hpp"
#include "webshell/message.hpp"
#include "webshell/page_budget.hpp"

namespace {

using webshell::kMaxMenuDepth;
using webshell::kMaxMessageDepth;

// A message whose payload brings the nesting to |levels| in all, the
// message object being the first level.
std::string nested_message(int levels, char open = '[') {
  const char close = open == '[' ? ']' : '}';
  std::string inner;
  const int payload_levels = levels - 2;  // the message and its args
  for (int i = 0; i < payload_levels; ++i) inner += open == '[' ? "[" : "{\"a\":";
  inner += "0";
  for (int i = 0; i < payload_levels; ++i) inner += close;
  return R"({"cmd":"plugin:event|emit","args":{"event":"e","payload":)" + inner + "}}";
}

TEST(MessageDepth, AtTheLimitAcceptedOnePastRefused) {
  struct Case {
    const char* name;
    int levels;
    char open;
    bool accepted;
  };
  const Case cases[] = {
      {"arrays at the limit", kMaxMessageDepth, '[', true},
      {"arrays one past", kMaxMessageDepth + 1, '[', false},
      {"objects at the limit", kMaxMessageDepth, '{', true},
      {"objects one past", kMaxMessageDepth + 1, '{', false},
      {"seventy thousand arrays", 70000, '[', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = webshell::parse_message(nested_message(c.levels, c.open));
    EXPECT_EQ(bool(m), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(m->command, "plugin:event|emit");
      EXPECT_TRUE(m->args.contains("payload"));
    } else {
      EXPECT_EQ(m.error().message, "malformed message: nested too deeply");
    }
  }
}

TEST(MessageDepth, TooDeepIsToldBeforeOtherFaults) {
  // Deep and then cut short: the depth is what the page hears about only
  // when the text is otherwise whole; a broken text is refused as such.
  std::string broken = nested_message(kMaxMessageDepth + 1);
  broken.pop_back();
  auto m = webshell::parse_message(broken);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message.rfind("malformed message: ", 0), 0u);
}

// A page's text cut inside a surrogate pair: each lone surrogate escape
// reads as U+FFFD, as WebKit's own UTF-8 of the string has it; pairs,
// other escapes and the rest of the message read as before.
TEST(MessageText, LoneSurrogateEscapesReadAsReplacementCharacters) {
  struct Case {
    const char* name;
    const char* payload;   // the JSON text of args.payload
    const char* expected;  // its string as UTF-8; nullptr: the message is refused
  };
  // clang-format off
  const Case cases[] = {
      {"lone high at the end", R"("a\ud83d")", "a\xEF\xBF\xBD"},
      {"lone low first", R"("\uDE00b")", "\xEF\xBF\xBD" "b"},
      {"a pair stays a pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"two highs, then a low: one lone, one pair", R"("\ud83d\ud83d\ude00")",
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"high before another escape", R"("\ud800\n")", "\xEF\xBF\xBD\n"},
      {"low, low", R"("\udc00\udfff")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"an escaped backslash is no escape", R"("\\ud800")", "\\ud800"},
      {"ordinary escapes", R"("\u00e9\"\\\/")", "\xC3\xA9\"\\/"},
      {"broken escape still refused", R"("\ud80")", nullptr},
      {"lone surrogate in a broken text still refused", R"("\ud800)", nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        std::string(R"({"cmd":"plugin:event|emit","args":{"event":"e","payload":)") + c.payload +
        R"(,"key":{"\udbff":1}}})";
    auto m = webshell::parse_message(text);
    if (!c.expected) {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().message.rfind("malformed message: ", 0), 0u);
      continue;
    }
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->command, "plugin:event|emit");
    EXPECT_EQ(m->args["payload"], c.expected);
    // Keys too.
    EXPECT_EQ(m->args["key"], nlohmann::json({{"\xEF\xBF\xBD", 1}}));
  }
}

TEST(MessageShape, FormsAndRefusals) {
  struct Case {
    const char* name;
    const char* text;
    const char* command;  // nullptr: refused
  };
  const Case cases[] = {
      {"command and arguments", R"({"cmd":"close_popover","args":{"a":1}})", "close_popover"},
      {"no arguments", R"({"cmd":"close_popover"})", "close_popover"},
      {"null arguments", R"({"cmd":"close_popover","args":null})", "close_popover"},
      {"arguments not an object", R"({"cmd":"close_popover","args":[1]})", nullptr},
      {"no command", R"({"args":{}})", nullptr},
      {"command not a text", R"({"cmd":1})", nullptr},
      {"not an object", R"([1,2])", nullptr},
      {"not JSON", "{", nullptr},
      {"empty", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = webshell::parse_message(c.text);
    ASSERT_EQ(bool(m), c.command != nullptr);
    if (c.command) {
      EXPECT_EQ(m->command, c.command);
      EXPECT_TRUE(m->args.is_object());
    } else {
      EXPECT_EQ(m.error().message.rfind("malformed message: ", 0), 0u) << m.error().message;
    }
  }
}

TEST(PageBudget, AtTheLimitAcceptedOnePastRefused) {
  struct Case {
    const char* name;
    webshell::Budget budget;
  };
  webshell::PageBudget page;
  Case cases[] = {
      {"image bytes", page.image_bytes},
      {"resources", page.resources},
      {"listeners", page.listeners},
  };
  EXPECT_EQ(page.image_bytes.limit(), uint64_t{256} << 20);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    webshell::Budget& b = c.budget;
    ASSERT_TRUE(b.take(b.limit() - 1));
    EXPECT_TRUE(b.fits(1));
    ASSERT_TRUE(b.take(1));  // at the limit
    EXPECT_EQ(b.used(), b.limit());
    auto past = b.take(1);
    ASSERT_FALSE(past);
    EXPECT_NE(past.error().message.find("over the page's budget"), std::string::npos);
    EXPECT_EQ(b.used(), b.limit());  // nothing held was lost
    b.give(1);
    EXPECT_TRUE(b.take(1));            // room again once something went
    EXPECT_FALSE(b.take(UINT64_MAX));  // no wrap-around
    EXPECT_EQ(b.used(), b.limit());
  }
}

TEST(PageBudget, RefusalNamesWhatAndHowMuch) {
  webshell::Budget b(100, "images", " bytes");
  ASSERT_TRUE(b.take(60));
  auto past = b.take(41);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message,
            "over the page's budget for images: it holds 60 bytes, this needs 41 bytes more, "
            "at most 100 bytes in all");
}

struct Node {
  ~Node() { webshell::release_items(*this); }
  std::vector<std::shared_ptr<Node>> items;
  std::unordered_map<Node*, size_t> holders;
};

// Appends |item| to |menu| when the tree allows it.
webshell::Placing place(Node& menu, const std::shared_ptr<Node>& item) {
  auto p = webshell::can_place(menu, webshell::levels_above(menu), *item);
  if (p == webshell::Placing::Fits) webshell::insert_items(menu, menu.items.size(), {item});
  return p;
}

TEST(MenuDepth, AtTheLimitAcceptedOnePastRefused) {
  // Each new submenu appended to the one before, as a page would build it.
  auto top = std::make_shared<Node>();
  std::shared_ptr<Node> last = top;
  size_t menus = 1;
  while (menus < kMaxMenuDepth) {
    auto next = std::make_shared<Node>();
    ASSERT_EQ(place(*last, next), webshell::Placing::Fits);
    last = next;
    ++menus;
  }
  // |menus| menus, one inside the other: an item fits in the innermost.
  EXPECT_EQ(webshell::levels_above(*last), kMaxMenuDepth);
  auto leaf = std::make_shared<Node>();
  ASSERT_EQ(place(*last, leaf), webshell::Placing::Fits);
  // One menu more: what it holds would sit one level too deep.
  auto deeper = std::make_shared<Node>();
  ASSERT_EQ(place(*deeper, std::make_shared<Node>()), webshell::Placing::Fits);
  EXPECT_EQ(place(*last, deeper), webshell::Placing::TooDeep);
  // Nor can the top go into a new menu above it, with the tree below.
  auto above = std::make_shared<Node>();
  EXPECT_EQ(place(*above, top), webshell::Placing::TooDeep);
  EXPECT_EQ(webshell::levels_below(*top), kMaxMenuDepth + 1);
}

TEST(MenuDepth, AMenuCannotHoldItself) {
  auto a = std::make_shared<Node>();
  auto b = std::make_shared<Node>();
  ASSERT_EQ(place(*a, b), webshell::Placing::Fits);
  EXPECT_EQ(place(*b, a), webshell::Placing::HoldsMenu);
  EXPECT_EQ(place(*a, a), webshell::Placing::HoldsMenu);
}

TEST(MenuTree, SharedItemsKnowTheirHolders) {
  auto a = std::make_shared<Node>();
  auto b = std::make_shared<Node>();
  auto item = std::make_shared<Node>();
  ASSERT_EQ(place(*a, item), webshell::Placing::Fits);
  ASSERT_EQ(place(*a, item), webshell::Placing::Fits);
  ASSERT_EQ(place(*b, item), webshell::Placing::Fits);
  EXPECT_EQ(item->holders.at(a.get()), 2u);
  EXPECT_EQ(webshell::take_item(*a, 0), item);
  EXPECT_EQ(item->holders.at(a.get()), 1u);
  a.reset();  // its last copy of |item| goes with it
  EXPECT_EQ(item->holders.size(), 1u);
  EXPECT_EQ(item->holders.count(b.get()), 1u);
  EXPECT_EQ(item.use_count(), 2);
}

TEST(MenuTree, ALongChainGoesWithoutRecursing) {
  // Far deeper than any stack: built directly, past the depth limit.
  auto top = std::make_shared<Node>();
  Node* last = top.get();
  for (int i = 0; i < 200'000; ++i) {
    auto next = std::make_shared<Node>();
    webshell::insert_items(*last, 0, {next});
    last = next.get();
  }
  EXPECT_EQ(webshell::levels_above(*last), 200'001u);
  EXPECT_TRUE(webshell::reaches(*top, last));
  std::weak_ptr<Node> innermost = last->holders.begin()->first->items[0];
  top.reset();  // must not overflow the stack
  EXPECT_TRUE(innermost.expired());
}

}  // namespace

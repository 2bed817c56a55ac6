/*
 * Tests for parse_accelerator, which turns a shortcut text into a modifier bit mask and exactly
 * one key. Accepted texts must come back with the text kept as given, the expected mask and an
 * equal AcceleratorKey. Refused texts must give an exact error message that quotes the part at
 * fault and the whole text in backticks. The three helpers build the expected keys for the named,
 * function and character kinds.
 */
#include "webshell/accelerator.hpp"

#include <gtest/gtest.h>

namespace {

using webshell::AcceleratorKey;
using webshell::NamedKey;
using Kind = AcceleratorKey::Kind;
using namespace webshell;

// Each helper sets only the member its kind uses and gives the rest fixed fillers
// (NamedKey::Space, 0). So a parsed key equals one of these only when the parser's own fillers
// match them or the key's comparison ignores them.
AcceleratorKey named(NamedKey k) { return {Kind::Named, k, 0, 0}; }
AcceleratorKey function(int n) { return {Kind::Function, NamedKey::Space, n, 0}; }
AcceleratorKey character(char32_t c) { return {Kind::Character, NamedKey::Space, 0, c}; }

// One accepted text: the name is only for SCOPED_TRACE, and modifiers is an OR of kMod* bits.
struct Case {
  const char* name;
  std::string text;
  unsigned modifiers;
  AcceleratorKey key;
};

// Several names share one bit, and repeats are not an error. In "every modifier name" nine
// modifier names reduce to three bits: the CmdOrCtrl-style aliases give Control, Option gives Alt,
// and Super, Cmd, Command and Meta give Super. An F followed by 1 to 24 is a function key, while a
// lone "f" is a character. In "Ctrl++" the final plus is the key rather than a separator. A key
// may be any single Unicode character, including one outside the basic plane.
TEST(Accelerator, ReadsModifiersAndOneKey) {
  const Case cases[] = {
      {"letter", "K", 0, character('K')},
      {"control and shift", "CmdOrCtrl+Shift+K", kModControl | kModShift, character('K')},
      {"modifiers in any case", "cTrL+aLt+x", kModControl | kModAlt, character('x')},
      {"every modifier name",
       "Control+CmdOrControl+CommandOrCtrl+CommandOrControl+Option+Super+Cmd+Command+Meta+A",
       kModControl | kModAlt | kModSuper, character('A')},
      {"function key", "Alt+F4", kModAlt, function(4)},
      {"last function key", "F24", 0, function(24)},
      {"named key", "Ctrl+Plus", kModControl, named(NamedKey::Plus)},
      {"named keys in any case", "PageDown", 0, named(NamedKey::PageDown)},
      {"arrow", "Shift+ArrowLeft", kModShift, named(NamedKey::Left)},
      {"esc", "esc", 0, named(NamedKey::Escape)},
      {"enter is return", "Enter", 0, named(NamedKey::Return)},
      {"trailing ++ is the plus key", "Ctrl++", kModControl, character('+')},
      {"++ alone", "++", 0, character('+')},
      {"a letter that is not ASCII", "Ctrl+é", kModControl, character(U'é')},
      {"a letter outside the basic plane", "😀", 0, character(U'😀')},
      {"f alone is a letter", "f", 0, character('f')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT_TRUE returns from the whole test, so one refused case hides the cases after it. The
    // trace names the case that stopped the run.
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a.ok()) << a.error().message;
    // The text is kept as written, not normalised, so "cTrL+aLt+x" is stored in that same mixed
    // case.
    EXPECT_EQ(a->text, c.text);
    EXPECT_EQ(a->modifiers, c.modifiers);
    EXPECT_EQ(a->key, c.key);
  }
}

// A leading '+' yields an empty modifier name and is reported as such, and a trailing '+' with
// nothing after it is "no key". F0, F25 and F100 fall outside 1 to 24, so they count as unknown
// keys rather than function keys. Any key part that is not exactly one well-formed UTF-8 character
// is echoed back raw in the message.
TEST(Accelerator, RefusesWhatNamesNoKey) {
  struct Refusal {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Refusal cases[] = {
      {"empty", "", "no key in ``"},
      {"modifier without a key", "Ctrl+", "no key in `Ctrl+`"},
      {"unknown modifier", "Hyper+K", "unknown modifier `Hyper` in `Hyper+K`"},
      {"empty modifier", "+K", "unknown modifier `` in `+K`"},
      {"two letters", "Ctrl+KK", "unknown key `KK` in `Ctrl+KK`"},
      {"function key zero", "F0", "unknown key `F0` in `F0`"},
      {"function key past the last", "F25", "unknown key `F25` in `F25`"},
      {"long function key", "F100", "unknown key `F100` in `F100`"},
      {"invalid UTF-8", "Ctrl+\xff", "unknown key `\xff` in `Ctrl+\xff`"},
      {"overlong UTF-8", "\xc0\xaf", "unknown key `\xc0\xaf` in `\xc0\xaf`"},
      {"surrogate", "\xed\xa0\x80", "unknown key `\xed\xa0\x80` in `\xed\xa0\x80`"},
      {"cut UTF-8", "\xc3", "unknown key `\xc3` in `\xc3`"},
      {"a NUL", std::string("Ctrl+\0", 6),
       "unknown key `" + std::string(1, '\0') + "` in `Ctrl+" + std::string(1, '\0') + "`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = parse_accelerator(c.text);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().message, c.expected);
  }
}

// The 17-byte text splits at '+' into "Ctrl\0junk" and "Esc\0ape". Reading each part only up to
// its NUL leaves Ctrl and Esc.
TEST(Accelerator, ReadsPartsAsCStrings) {
  // The parts are read up to a NUL, as the C string functions did.
  auto a = parse_accelerator(std::string("Ctrl\0junk+Esc\0ape", 17));
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(a->modifiers, kModControl);
  EXPECT_EQ(a->key, named(NamedKey::Escape));
}

}  // namespace

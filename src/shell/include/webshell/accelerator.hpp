// Menu accelerators as pages write them: "CmdOrCtrl+Shift+K", "Alt+F4",
// "Ctrl+Plus": modifiers, then one key. Pure functions, callable on any
// thread; a backend turns the key into its own key code.
#pragma once

#include <cstdint>
#include <string>

#include "webshell/result.hpp"

namespace webshell {

enum Modifier : unsigned {
  kModShift = 1u << 0,
  kModControl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

enum class NamedKey {
  Space,
  Tab,
  Return,
  Escape,
  BackSpace,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  Up,
  Down,
  Left,
  Right,
  Plus,
  Minus,
  Comma,
  Period,
};

struct AcceleratorKey {
  enum class Kind { Named, Function, Character };
  Kind kind = Kind::Character;
  NamedKey named = NamedKey::Space;  // Named
  int function = 0;                  // Function: 1 to 24
  char32_t character = 0;            // Character: one Unicode scalar value
  bool operator==(const AcceleratorKey&) const = default;
};

struct Accelerator {
  std::string text;        // as the page wrote it
  unsigned modifiers = 0;  // Modifier bits
  AcceleratorKey key;
};

// Reads |text|. A refusal says why ("no key in `…`", "unknown modifier `…`
// in `…`", "unknown key `…` in `…`"), for the caller's argument refusal.
Result<Accelerator> parse_accelerator(const std::string& text);

}  // namespace webshell

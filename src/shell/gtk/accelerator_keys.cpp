/*
 * Translates the shell's accelerator descriptions into GDK terms. keyval_of gives the key value
 * for a named key, a function key or a character. gdk_modifiers_of maps the shell's modifier bits
 * onto GDK's masks. A key it cannot map becomes GDK_KEY_VoidSymbol.
 */
#include "accelerator_keys.hpp"

namespace webshell::gtk {
namespace {

// Each NamedKey has a case in the switch; a value outside these cases falls through to
// GDK_KEY_VoidSymbol.
guint named_keyval(NamedKey key) {
  switch (key) {
    case NamedKey::Space: return GDK_KEY_space;
    case NamedKey::Tab: return GDK_KEY_Tab;
    case NamedKey::Return: return GDK_KEY_Return;
    case NamedKey::Escape: return GDK_KEY_Escape;
    case NamedKey::BackSpace: return GDK_KEY_BackSpace;
    case NamedKey::Delete: return GDK_KEY_Delete;
    case NamedKey::Insert: return GDK_KEY_Insert;
    case NamedKey::Home: return GDK_KEY_Home;
    case NamedKey::End: return GDK_KEY_End;
    case NamedKey::PageUp: return GDK_KEY_Page_Up;
    case NamedKey::PageDown: return GDK_KEY_Page_Down;
    case NamedKey::Up: return GDK_KEY_Up;
    case NamedKey::Down: return GDK_KEY_Down;
    case NamedKey::Left: return GDK_KEY_Left;
    case NamedKey::Right: return GDK_KEY_Right;
    case NamedKey::Plus: return GDK_KEY_plus;
    case NamedKey::Minus: return GDK_KEY_minus;
    case NamedKey::Comma: return GDK_KEY_comma;
    case NamedKey::Period: return GDK_KEY_period;
  }
  return GDK_KEY_VoidSymbol;
}

}  // namespace

guint keyval_of(const AcceleratorKey& key) {
  switch (key.kind) {
    case AcceleratorKey::Kind::Named: return named_keyval(key.named);
    // Function keys are numbered from 1: function 5 gives GDK_KEY_F1 + 4, which is F5, because GDK
    // numbers its F keys consecutively.
    case AcceleratorKey::Kind::Function: return GDK_KEY_F1 + guint(key.function - 1);
    case AcceleratorKey::Kind::Character:
      // The character is turned into a keyval and then lowered, so 'A' and 'a' both give
      // GDK_KEY_a; Shift comes only from the modifier bits.
      return gdk_keyval_to_lower(gdk_unicode_to_keyval(key.character));
  }
  return GDK_KEY_VoidSymbol;
}

// Each shell bit sets one GDK mask, and Alt maps to GDK_MOD1_MASK; bits other than the four tested
// are dropped.
GdkModifierType gdk_modifiers_of(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & kModShift) mask |= GDK_SHIFT_MASK;
  if (modifiers & kModControl) mask |= GDK_CONTROL_MASK;
  if (modifiers & kModAlt) mask |= GDK_MOD1_MASK;
  if (modifiers & kModSuper) mask |= GDK_SUPER_MASK;
  return GdkModifierType(mask);
}

}  // namespace webshell::gtk

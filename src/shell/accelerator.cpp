/*
 * Turns accelerator text such as "CmdOrCtrl+Shift+F5" into modifier bits and one key.
 * parse_accelerator splits the text on '+', takes the last part as the key and each earlier part
 * as a modifier. Both are matched case-insensitively through ascii_lower against fixed tables. The
 * key is tried as a named key, then as a function key F1 to F24, then as one Unicode character
 * through single_character; a part that matches nothing fails with an error naming it and the
 * whole text.
 */
#include "webshell/accelerator.hpp"

#include <map>
#include <string_view>
#include <vector>

namespace webshell {
namespace {

// Parts are read as C strings, up to a NUL a page may have put inside.
std::string ascii_lower(const std::string& s) {
  std::string out(std::string_view(s.c_str()));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The one Unicode scalar value |s| (read as a C string) holds, if it holds
// exactly one, validly encoded.
bool single_character(const std::string& s, char32_t& out) {
  const std::string_view text(s.c_str());
  if (text.empty()) return false;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length;
  char32_t c;
  if (lead < 0x80) {
    length = 1;
    c = lead;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    c = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    c = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return false;
  }
  // The whole text must be exactly the lead byte's sequence, so "ab", or a lead followed by too
  // few bytes, is not one character.
  if (text.size() != length) return false;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return false;
    c = (c << 6) | (byte(i) & 0x3f);
  }
  // Smallest value each length may encode, indexed by length, which refuses over-long forms.
  // Example: bytes C3 A9 give c = 0x03, then (0x03 << 6) | 0x29 = 0xE9, at least 0x80 and so
  // accepted.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
  out = c;
  return true;
}

}  // namespace

Result<Accelerator> parse_accelerator(const std::string& text) {
  // clang-format off
  static const std::map<std::string, unsigned, std::less<>> kMods = {
      {"shift", kModShift},          {"ctrl", kModControl},
      {"control", kModControl},      {"cmdorctrl", kModControl},
      {"cmdorcontrol", kModControl}, {"commandorctrl", kModControl},
      {"commandorcontrol", kModControl}, {"alt", kModAlt},
      {"option", kModAlt},           {"super", kModSuper},
      {"cmd", kModSuper},            {"command", kModSuper},
      {"meta", kModSuper},
  };
  static const std::map<std::string, NamedKey, std::less<>> kKeys = {
      {"space", NamedKey::Space},         {"tab", NamedKey::Tab},
      {"enter", NamedKey::Return},        {"return", NamedKey::Return},
      {"escape", NamedKey::Escape},       {"esc", NamedKey::Escape},
      {"backspace", NamedKey::BackSpace}, {"delete", NamedKey::Delete},
      {"insert", NamedKey::Insert},       {"home", NamedKey::Home},
      {"end", NamedKey::End},             {"pageup", NamedKey::PageUp},
      {"pagedown", NamedKey::PageDown},   {"up", NamedKey::Up},
      {"down", NamedKey::Down},           {"left", NamedKey::Left},
      {"right", NamedKey::Right},         {"arrowup", NamedKey::Up},
      {"arrowdown", NamedKey::Down},      {"arrowleft", NamedKey::Left},
      {"arrowright", NamedKey::Right},    {"plus", NamedKey::Plus},
      {"minus", NamedKey::Minus},         {"comma", NamedKey::Comma},
      {"period", NamedKey::Period},
  };
  // clang-format on
  std::vector<std::string> parts;
  std::string rest = text;
  // A trailing "++" names the plus key.
  std::string key;
  // Without this, "Ctrl++" would split into "Ctrl", "" and "" and report no key. Text that is just
  // "++" leaves no parts and the key "+".
  if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "++") == 0) {
    key = "+";
    rest.resize(rest.size() - 2);
  }
  size_t start = 0;
  // Each '+' ends a part, so "Ctrl+" yields "Ctrl" and an empty last part, and a lone "+" yields
  // two empty parts; both then fail below as having no key.
  while (!rest.empty() && start <= rest.size()) {
    size_t plus = rest.find('+', start);
    parts.push_back(
        rest.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (key.empty()) {
    if (parts.empty() || parts.back().empty()) return make_error("no key in `" + text + "`");
    key = parts.back();
    parts.pop_back();
  }
  Accelerator a;
  a.text = text;
  for (const auto& part : parts) {
    auto mod = kMods.find(ascii_lower(part));
    if (mod == kMods.end()) return make_error("unknown modifier `" + part + "` in `" + text + "`");
    // Bits are ORed, so naming a modifier twice, even under two spellings such as "ctrl+control",
    // sets one bit.
    a.modifiers |= mod->second;
  }
  const std::string lower = ascii_lower(key);
  bool known = false;
  if (auto named = kKeys.find(lower); named != kKeys.end()) {
    a.key.kind = AcceleratorKey::Kind::Named;
    a.key.named = named->second;
    known = true;
  } else if (!lower.empty() && lower[0] == 'f' && key.size() <= 3 && is_digit(key[1]) &&
             (key.size() == 2 || is_digit(key[2]))) {
    const int n = std::stoi(key.substr(1));
    a.key.kind = AcceleratorKey::Kind::Function;
    a.key.function = n;
    known = n >= 1 && n <= 24;
  } else if (single_character(key, a.key.character)) {
    a.key.kind = AcceleratorKey::Kind::Character;
    known = true;
  }
  if (!known) return make_error("unknown key `" + key + "` in `" + text + "`");
  return a;
}

}  // namespace webshell

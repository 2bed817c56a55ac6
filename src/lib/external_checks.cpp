/*
 * Decides whether text from a page may go to the system opener. It trims the text, then refuses it
 * when it is empty, has no scheme, has a denied scheme, or has a scheme with characters other than
 * lower-case letters, digits, "+", "-" and ".".
 */
#include "external_checks.hpp"

#include <array>

#include "osctl/text.hpp"

namespace veltora {

using webshell::Result;

namespace {

constexpr std::array<std::string_view, 5> kDeniedSchemes = {"javascript", "vbscript", "data",
                                                            "file", "blob"};

bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

Result<std::string> check_external(std::string_view url) {
  const std::string_view trimmed = osctl::trim_white_space(url);
  if (trimmed.empty() || trimmed.front() == ':')
    return webshell::make_error("adresse vide ou sans schéma");
  // Without a colon the whole text is the scheme: "notes.txt" passes and "/home/a" fails on the
  // slash. Lowering first lets "JavaScript:" match the denied list.
  const std::string scheme = osctl::ascii_lower(trimmed.substr(0, trimmed.find(':')));
  for (std::string_view denied : kDeniedSchemes)
    if (scheme == denied) return webshell::make_error("schéma non autorisé : " + scheme);
  for (char c : scheme)
    if (!scheme_char(c)) return webshell::make_error("schéma invalide");
  return std::string(trimmed);
}

}  // namespace veltora

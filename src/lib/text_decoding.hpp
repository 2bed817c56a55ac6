// Response bodies to text by the WHATWG Encoding Standard's decode: the
// charset of the Content-Type, the byte-order mark over it, U+FFFD for
// malformed bytes. Callable on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webshell/result.hpp"

namespace veltora {

// The standard's encoding name for a label ("latin1" -> "windows-1252");
// absent for a label the standard does not know.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value parsed as a MIME type;
// absent when there is none or the value is not a MIME type.
std::optional<std::string> content_type_charset(std::string_view content_type);

// The encoding a body is decoded with when no byte-order mark decides:
// the Content-Type's charset when the standard knows it, else UTF-8.
std::string_view body_encoding(std::optional<std::string_view> content_type);

// Decodes |bytes| to UTF-8 with the standard's decoder for |encoding| (a
// name body_encoding gives). Fails only for a name that is not the
// standard's, which is a programmer error.
webshell::Result<std::string> decode_text(std::string bytes, std::string_view encoding);

}  // namespace veltora

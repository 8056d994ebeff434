#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decodes a compressed answer's body by the coding named in its Content-Encoding, with the
// compression libraries' own decoders; nothing for bytes that do not decode whole.
namespace zolm::support {

std::optional<std::string> decodeBody(std::string_view coding, std::string_view bytes);

}  // namespace zolm::support

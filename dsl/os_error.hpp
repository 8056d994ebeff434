#pragma once

#include <string>
#include <string_view>

namespace zolm::dsl {

// The system's text for a failed file operation, in the form "open /path: No such file or
// directory": the operation, the path it was given and the system's own message for `errnum`.
std::string osErrorText(std::string_view operation, std::string_view path, int errnum);

}  // namespace zolm::dsl

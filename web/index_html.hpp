#pragma once

#include <string_view>

namespace zolm::service {

// The editor page, compiled into the program from web/index.html, byte for byte.
extern const std::string_view indexHTML;

}  // namespace zolm::service

#include "dsl/os_error.hpp"

#include <string.h>

namespace zolm::dsl {

std::string osErrorText(std::string_view operation, std::string_view path, int errnum) {
    char buffer[256];
    // GNU strerror_r: thread-safe, returns the message (not always in `buffer`).
    const char* message = strerror_r(errnum, buffer, sizeof buffer);
    std::string text;
    text.reserve(operation.size() + path.size() + 40);
    text.append(operation).append(" ").append(path).append(": ").append(message);
    return text;
}

}  // namespace zolm::dsl

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Dates in HTTP headers (Date, Last-Modified, If-Modified-Since), always in GMT.
namespace zolm::service {

using Seconds = std::chrono::sys_seconds;

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string formatHttpDate(Seconds when);

// Reads the preferred form above and the two obsolete forms a recipient must still accept:
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994".
std::optional<Seconds> parseHttpDate(std::string_view text);

}  // namespace zolm::service

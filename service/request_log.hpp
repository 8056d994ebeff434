#pragma once

#include <chrono>
#include <string>

#include "service/http_types.hpp"

// The request log: two lines around every request that reaches a handler.
namespace zolm::service {

// An elapsed time as an exact decimal with its unit and no trailing zeros: "0s", "850ns",
// "1.5µs", "1.5ms", "2s", "1m30s", "1h0m0s".
std::string durationText(std::chrono::nanoseconds elapsed);

// Wraps a handler so that its request is logged on the way in and, with the elapsed time from
// a monotonic clock, on the way out; the handler's own lines fall between the two. For an answer
// whose body is produced while it is sent, "on the way out" is when the producer has finished.
Handler loggingMiddleware(Handler handler);

}  // namespace zolm::service

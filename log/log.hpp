#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// The one logger of the program. Every line is "YYYY/MM/DD HH:MM:SS.micro message\n" in local
// time, formed whole and written in one piece under a lock, so concurrent lines never interleave.
namespace zolm::log {

// Writes one stamped line (the line feed is added here) to the current sink.
void write(std::string_view message);

// The local-time stamp of a line: "2026/12/17 09:05:03.000042".
std::string stamp(std::chrono::system_clock::time_point when);

// Where finished lines go; standard error unless replaced. Each call receives one whole line,
// line feed included, under the logger's lock. Returns the previous sink; an empty sink
// restores standard error. Tests use it to read what the program logged.
using Sink = std::function<void(std::string_view line)>;
Sink setSink(Sink sink);

}  // namespace zolm::log

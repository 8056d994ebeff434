#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// While a Recording lives, the messages that its thread writes are also kept in it, in order, so
// that work done once (reading a file) can write the same lines again when its result is reused.
// Recordings nest: each keeps what its thread wrote while it was the innermost.
struct Recording {
    std::vector<std::string> Messages;
    Recording* Outer = nullptr;

    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
};

}  // namespace zolm::log

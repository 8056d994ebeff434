/*
 * Stamps each message with the local time, joins it into a single line and passes it to a
 * replaceable sink, or to standard error while that sink is empty. All threads share the sink and
 * its lock. The innermost recording is a per-thread pointer instead, pushed by the constructor and
 * popped by the destructor, so messages are recorded without the lock.
 */
#include "log/log.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/platform.hpp"

namespace zolm::log {
namespace {

std::mutex& lineLock() {
    static std::mutex lock;
    return lock;
}

Sink& currentSink() {
    static Sink sink;
    return sink;
}

void writeToStandardError(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string stamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto sinceEpoch = when.time_since_epoch();
    // Rounds down, not towards zero, so the fraction is never negative: 0.25 s before the epoch
    // gives second -1 and 750000 microseconds.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto micros = duration_cast<microseconds>(sinceEpoch - wholeSeconds).count();
    const std::time_t asTimeT = wholeSeconds.count();
    const std::tm local = platform::localTime(asTimeT);
    char text[96];  // room for any int the compiler can imagine in each field
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%06lld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(micros));
    return text;
}

namespace {
thread_local Recording* innermostRecording = nullptr;
}  // namespace

Recording::Recording() : Outer(innermostRecording) {
    innermostRecording = this;
}

Recording::~Recording() {
    innermostRecording = Outer;
}

void write(std::string_view message) {
    if (innermostRecording != nullptr) {
        innermostRecording->Messages.emplace_back(message);
    }
    std::string line = stamp(std::chrono::system_clock::now());
    line.reserve(line.size() + 1 + message.size() + 1);
    line += ' ';
    line += message;
    line += '\n';
    std::lock_guard guard(lineLock());
    // The sink runs with the lock held, and the mutex is not recursive: a sink must not call write
    // or setSink itself.
    if (currentSink()) {
        currentSink()(line);
    } else {
        writeToStandardError(line);
    }
}

Sink setSink(Sink sink) {
    std::lock_guard guard(lineLock());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

}  // namespace zolm::log

#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace zolm::support {

// Collects the log lines written while it lives instead of printing them.
class LogCapture {
public:
    LogCapture() {
        previous_ = log::setSink([this](std::string_view line) {
            std::lock_guard guard(lock_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { log::setSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The whole lines, stamp and line feed included.
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }

    // The messages: each line without its stamp ("2026/12/17 09:05:03.000042 ", 27 bytes) and
    // without its line feed.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const std::string& line : lines()) {
            result.push_back(line.substr(27, line.size() - 28));
        }
        return result;
    }

    // Whether a message begins with the text (and, when given, ends with `end`).
    bool hasMessage(std::string_view start, std::string_view end = {}) const {
        for (const std::string& message : messages()) {
            if (message.starts_with(start) && message.ends_with(end)) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    log::Sink previous_;
};

}  // namespace zolm::support

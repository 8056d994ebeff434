#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>

#include "log/log.hpp"

// Shared by the libFuzzer entry points: the engine's log lines are dropped (millions of runs would
// flood the console), and a broken property stops the run like a crash, so that libFuzzer keeps
// the input as an artifact.
namespace zolm::reliability {

inline void silenceLog() {
    log::setSink([](std::string_view) {});
}

inline void stopOnFailure(const std::expected<void, std::string>& result) {
    if (!result) {
        std::fprintf(stderr, "PROPERTY BROKEN: %s\n", result.error().c_str());
        std::abort();
    }
}

}  // namespace zolm::reliability

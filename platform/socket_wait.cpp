/*
 * Polls one socket until it can be read or written, the poll fails or a deadline fixed at entry
 * passes.
 */
#include <algorithm>

#include "platform/platform.hpp"

namespace zolm::platform {

SocketWait waitForSocket(std::uintptr_t socket, bool forWriting,
                         std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    for (;;) {
        int wait = -1;
        if (timeout) {
            // Rounded up, so that 0.4 ms left polls for 1 ms instead of spinning on zero waits. A
            // deadline already passed is clamped to 0, which still polls once.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
        }
        const int ready = pollSocket(socket, forWriting, wait);
        if (ready > 0) {
            return SocketWait::Ready;
        }
        if (ready < 0) {
            return SocketWait::Failed;
        }
        if (Clock::now() >= deadline) {
            return SocketWait::TimedOut;
        }
        // Woken early, or by a signal: the rest of the time is waited.
    }
}

}  // namespace zolm::platform

#include "service/request_log.hpp"

#include <cstdint>
#include <utility>

#include "log/log.hpp"

namespace zolm::service {
namespace {

// "whole.fraction" of value / 10^digits, the fraction without trailing zeros (and without the
// point when nothing of it is left).
std::string decimal(std::uint64_t value, int digits) {
    std::uint64_t scale = 1;
    for (int i = 0; i < digits; ++i) {
        scale *= 10;
    }
    std::string text = std::to_string(value / scale);
    std::string fraction = std::to_string(value % scale);
    fraction.insert(0, static_cast<std::size_t>(digits) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    if (!fraction.empty()) {
        text += '.';
        text += fraction;
    }
    return text;
}

}  // namespace

std::string durationText(std::chrono::nanoseconds elapsed) {
    const std::int64_t count = elapsed.count();
    // The magnitude as unsigned, so that the most negative value needs no special case.
    const std::uint64_t nanos = count < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(count)
                                          : static_cast<std::uint64_t>(count);
    const std::string sign = count < 0 ? "-" : "";
    constexpr std::uint64_t micro = 1'000;
    constexpr std::uint64_t milli = 1'000'000;
    constexpr std::uint64_t second = 1'000'000'000;
    if (nanos == 0) {
        return "0s";
    }
    if (nanos < micro) {
        return sign + std::to_string(nanos) + "ns";
    }
    if (nanos < milli) {
        return sign + decimal(nanos, 3) + "µs";
    }
    if (nanos < second) {
        return sign + decimal(nanos, 6) + "ms";
    }
    std::string text = decimal(nanos % (60 * second), 9) + "s";
    const std::uint64_t minutes = nanos / (60 * second);
    if (minutes > 0) {
        text.insert(0, std::to_string(minutes % 60) + "m");
        const std::uint64_t hours = minutes / 60;
        if (hours > 0) {
            text.insert(0, std::to_string(hours) + "h");
        }
    }
    return sign + text;
}

Handler loggingMiddleware(Handler handler) {
    return [handler = std::move(handler)](const Request& request) {
        const auto start = std::chrono::steady_clock::now();
        log::write("[HTTP] ---> ВХОДЯЩИЙ ЗАПРОС: " + request.Method + " " + request.Path +
                   " | IP: " + request.RemoteAddress);
        Response response = handler(request);
        auto logEnd = [start, method = request.Method, path = request.Path] {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            log::write("[HTTP] <--- ЗАВЕРШЕНО: " + method + " " + path +
                       " | Время: " + durationText(elapsed));
        };
        if (!response.Stream) {
            logEnd();
            return response;
        }
        // A body made while it is sent is part of the handler's work: its log lines come
        // before the closing line, and the time counts until its last piece.
        response.Stream = [produce = std::move(response.Stream),
                           logEnd = std::move(logEnd)](const BodySink& send) {
            produce(send);
            logEnd();
        };
        return response;
    };
}

}  // namespace zolm::service

/*
 * Checks how elapsed times become text and how a wrapper around a request handler brackets the
 * handler's own log lines with an opening and a closing line. The log tests start a capture, call
 * the wrapped handler, then read the captured messages in order. For a streamed answer the closing
 * line is expected only after the stream function has run, not when the handler returns.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "log/log.hpp"
#include "service/request_log.hpp"
#include "support/log_capture.hpp"

namespace zolm::service {
namespace {

using namespace std::chrono_literals;

TEST(DurationText, PrintsExactDecimalsWithTheLargestFittingUnit) {
    // Below a minute one unit is used and trailing zeros go: 1500ns is 1.5µs. From 60s on lower
    // units stay even at zero, as in 1h0m0s. The last row has no positive counterpart in 64 bits,
    // so plain negation would overflow.
    const struct {
        std::chrono::nanoseconds Elapsed;
        std::string_view Text;
    } cases[] = {
        {0ns, "0s"},
        {1ns, "1ns"},
        {850ns, "850ns"},
        {999ns, "999ns"},
        {1000ns, "1µs"},
        {1500ns, "1.5µs"},
        {1001ns, "1.001µs"},
        {999'999ns, "999.999µs"},
        {1ms, "1ms"},
        {1500us, "1.5ms"},
        {1'000'001ns, "1.000001ms"},
        {999'999'999ns, "999.999999ms"},
        {1s, "1s"},
        {2s, "2s"},
        {2'000'000'001ns, "2.000000001s"},
        {1500ms, "1.5s"},
        {59s, "59s"},
        {60s, "1m0s"},
        {90s, "1m30s"},
        {61500ms, "1m1.5s"},
        {1h, "1h0m0s"},
        {3661s, "1h1m1s"},
        {100h + 500ms, "100h0m0.5s"},
        {-1500ns, "-1.5µs"},
        {std::chrono::nanoseconds::max(), "2562047h47m16.854775807s"},
        {std::chrono::nanoseconds::min(), "-2562047h47m16.854775808s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(durationText(c.Elapsed), c.Text) << c.Elapsed.count() << "ns";
    }
}

TEST(LoggingMiddleware, FramesTheHandlersLinesWithMethodDecodedPathAndClient) {
    zolm::support::LogCapture capture;
    Handler logged = loggingMiddleware([](const Request&) {
        log::write("[ACTION] inside");
        Response response;
        response.Status = 418;
        return response;
    });
    Request request;
    request.Method = "BREW";
    request.Path = "/путь с пробелом";
    request.Query = "secret=1";
    request.RemoteAddress = "[::1]:50000";
    EXPECT_EQ(logged(request).Status, 418);

    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "[HTTP] ---> ВХОДЯЩИЙ ЗАПРОС: BREW /путь с пробелом | IP: [::1]:50000");
    EXPECT_EQ(messages[1], "[ACTION] inside");
    // The elapsed time differs between runs, so only the text before it is compared.
    EXPECT_TRUE(messages[2].starts_with("[HTTP] <--- ЗАВЕРШЕНО: BREW /путь с пробелом | Время: "))
        << messages[2];
    EXPECT_EQ(messages[2].find("secret"), std::string::npos);
}

TEST(LoggingMiddleware, ClosesTheLogOfAStreamedAnswerWhenItsBodyIsDone) {
    zolm::support::LogCapture capture;
    Handler logged = loggingMiddleware([](const Request&) {
        Response response;
        response.Stream = [](const BodySink& send) {
            send("[");
            log::write("[SUCCESS] body done");
            send("]");
        };
        return response;
    });
    Request request;
    request.Method = "GET";
    request.Path = "/api/load";
    request.RemoteAddress = "127.0.0.1:1";
    const Response response = logged(request);
    ASSERT_EQ(capture.messages().size(), 1u);  // the body is not made yet

    std::string body;
    // Running the stream makes the body here, so the handler's log line falls between the two
    // pieces and the closing line must follow both.
    response.Stream([&](std::string_view piece) {
        body += piece;
        return true;
    });
    EXPECT_EQ(body, "[]");
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], "[SUCCESS] body done");
    EXPECT_TRUE(messages[2].starts_with("[HTTP] <--- ЗАВЕРШЕНО: GET /api/load | Время: "))
        << messages[2];
}

}  // namespace
}  // namespace zolm::service

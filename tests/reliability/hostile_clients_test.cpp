// Hostile clients: broken requests, oversized and cut-short ones, header fields too long to hold,
// connections reset before or while they are served, a client sending one byte a second and a
// thousand idle connections. Throughout, other clients must be answered promptly, the process
// must keep running and the configuration file must stay untouched.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "support/http_client.hpp"
#include "tests/reliability/block_lists.hpp"
#include "tests/reliability/sandbox.hpp"

namespace zolm::reliability {
namespace {

using Clock = std::chrono::steady_clock;
// How long a well-behaved client may wait while the hostile ones are at work.
constexpr auto prompt = 10s;

// One hostile connection: what it sends, and whether it then stops sending (half-close) or
// resets the connection instead of closing it in order.
struct Hostile {
    const char* Name;
    std::string Bytes;
    enum { KeepOpen, HalfClose, Reset } Ending = HalfClose;
};

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

std::string binaryJunk() {
    std::string junk;
    for (int i = 0; i < 4096; ++i) {
        junk += static_cast<char>((i * 131 + 7) % 256);
    }
    return junk;
}

std::vector<Hostile> hostileRequests() {
    // With the service's own Host, so that whatever the parser lets through reaches a handler.
    const std::string host = "Host: 127.0.0.1:8089\r\n";
    const std::string save = "POST /api/save HTTP/1.1\r\n" + host;
    return {
        {"garbage request line", "HELLO THERE\r\n\r\n"},
        {"binary junk", binaryJunk()},
        {"request line without version", "GET /\r\n\r\n"},
        {"unknown protocol version", "GET / HTTP/7.3\r\n\r\n"},
        {"bare line feeds", "GET /api/load HTTP/1.1\nHost: 127.0.0.1:8089\n\n"},
        {"NUL in the request target", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 22)},
        {"header without colon", "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n"},
        {"control characters in a header",
         "GET / HTTP/1.1\r\n" + host + "X-A: \x01\x02\x7f\r\n\r\n"},
        {"obsolete header folding", "GET / HTTP/1.1\r\n" + host + "X-A: a\r\n  b\r\n\r\n"},
        {"oversized header",
         "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n"},
        {"ten thousand headers",
         "GET / HTTP/1.1\r\n" + host + repeated("X-A: b\r\n", 10000) + "\r\n"},
        {"oversized request target", "GET /" + std::string(1 << 20, 'p') + " HTTP/1.1\r\n\r\n"},
        {"unknown method on the page", "BREW / HTTP/1.1\r\n" + host + "\r\n"},
        {"unknown method on the load", "PROPFIND /api/load HTTP/1.1\r\n" + host + "\r\n"},
        {"unknown method with a broken body on the save",
         "BREW /api/save HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}"},
        {"Content-Length larger than the body, then silence",
         save + "Content-Length: 100\r\n\r\n[]", Hostile::KeepOpen},
        {"Content-Length larger than the body, then end of input",
         save + "Content-Length: 100\r\n\r\n[]"},
        {"body cut short by a reset",
         save + "Content-Length: 1000\r\n\r\n[{\"id\":1,\"type\":\"МЕНЮ\"}]", Hostile::Reset},
        {"chunked body without its last chunk",
         save + "Transfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n"},
        {"invalid chunk size", save + "Transfer-Encoding: chunked\r\n\r\nZZ\r\n[]\r\n0\r\n\r\n"},
        {"negative Content-Length", save + "Content-Length: -2\r\n\r\n[]"},
        {"Content-Length beyond 64 bits",
         save + "Content-Length: 99999999999999999999999\r\n\r\n[]"},
        {"two different Content-Lengths",
         save + "Content-Length: 2\r\nContent-Length: 9\r\n\r\n[]"},
        {"Content-Length and chunked together",
         save + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n[]"},
        {"headers never finished", "GET /api/load HTTP/1.1\r\n" + host},
        {"connection opened and closed at once", ""},
        {"header value of 65,534 bytes",
         "GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(65534, 'v') + "\r\n\r\n"},
        {"header value of 300,000 bytes",
         "GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(300000, 'v') + "\r\n\r\n"},
        {"header name of 300,000 bytes",
         "GET / HTTP/1.1\r\n" + host + std::string(300000, 'n') + ": v\r\n\r\n"},
        {"redirect to a target of 300,000 bytes",
         "GET //" + std::string(300000, 'a') + " HTTP/1.1\r\n" + host + "\r\n"},
        {"connection reset at once", "", Hostile::Reset},
        {"request sent, then reset", "GET /api/load HTTP/1.1\r\n" + host + "\r\n", Hostile::Reset},
        {"body cut short by a reset in its middle",
         save + "Content-Length: 100000\r\n\r\n[{\"id\":1,\"type\":\"МЕНЮ\"", Hostile::Reset},
    };
}

class HostileClients : public ::testing::Test {
protected:
    void SetUp() override {
        silenceEngineLog();
#if !defined(_WIN32)
        // Room for the thousand idle connections on both ends (the server inherits the limit).
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
            files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
#endif
        auto prepared = prepareSandbox(sandbox, "hostile");
        ASSERT_TRUE(prepared) << prepared.error();
        original = savedForm(makeBlocks("original", 40, 5));
        ASSERT_TRUE(writeFile(sandbox.ConfigFile, original.FileBytes));
        auto started = startServer(sandbox);
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }

    void TearDown() override {
        EXPECT_EQ(server.ended(), "") << "the configurator ended:\n" << logTail(sandbox);
        EXPECT_TRUE(readFile(sandbox.ConfigFile) == original.FileBytes)
            << "the configuration file was changed";
        std::cout << "FIGURES hostile-clients " << testName() << ": hostile connections "
                  << hostileConnections << ", well-behaved requests answered " << probes
                  << ", failures " << (HasFailure() ? "some" : "0") << "\n";
    }

    static std::string testName() {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // A well-behaved client: a load and a page, each answered in full within the prompt time.
    void probe(std::string_view during) {
        const auto loaded = support::httpRequest("GET", "/api/load", {}, prompt);
        ASSERT_TRUE(loaded) << "during \"" << during << "\": " << loaded.error();
        ASSERT_EQ(loaded->Status, 200) << "during \"" << during << "\"";
        ASSERT_TRUE(loaded->Body == original.LoadBody) << "during \"" << during << "\"";
        const auto page = support::httpRequest("GET", "/", {}, prompt);
        ASSERT_TRUE(page) << "during \"" << during << "\": " << page.error();
        ASSERT_EQ(page->Status, 200) << "during \"" << during << "\"";
        probes += 2;
    }

    Sandbox sandbox;
    support::ConfiguratorProcess server;
    SavedForm original;
    long hostileConnections = 0;
    long probes = 0;
};

TEST_F(HostileClients, MalformedOversizedAndCutShortRequests) {
    for (const auto& hostile : hostileRequests()) {
        SCOPED_TRACE(hostile.Name);
        support::Connection connection(support::servicePort);
        ASSERT_TRUE(connection.connected()) << connection.error();
        ++hostileConnections;
        // The server may close early on a bad request; a refused send is fine here.
        (void)connection.send(hostile.Bytes);
        probe(hostile.Name);  // while the hostile connection is still open
        if (hostile.Ending == Hostile::Reset) {
            connection.reset();
        } else if (hostile.Ending == Hostile::HalfClose) {
            connection.shutdownSend();
            // Whatever it answers, the server must not hang on to a finished client for ever.
            EXPECT_TRUE(connection.drainUntilClosed(prompt))
                << "the server keeps a connection open after its client finished sending";
        }
        probe(hostile.Name);
        ASSERT_TRUE(server.ended().empty()) << logTail(sandbox);
    }
}

TEST_F(HostileClients, BodyAboveTheLimitIsRefusedWithoutReadingIt) {
    support::Connection connection(support::servicePort);
    ASSERT_TRUE(connection.connected()) << connection.error();
    ++hostileConnections;
    ASSERT_TRUE(
        connection.send("POST /api/save HTTP/1.1\r\nHost: 127.0.0.1:8089\r\n"
                        "Content-Length: 200000000\r\n\r\n[]"));
    const auto answer = connection.receive({.Timeout = prompt});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->Status, 413);
    probe("a body above the limit");
}

TEST_F(HostileClients, OneByteASecondClientDoesNotHoldUpOthers) {
    const int seconds = settingFromEnvironment("ZOLM_RELIABILITY_SLOW_SECONDS", 12);
    const std::string request = "GET /api/load HTTP/1.1\r\nHost: 127.0.0.1:8089\r\n\r\n";
    support::Connection connection(support::servicePort);
    ASSERT_TRUE(connection.connected()) << connection.error();
    ++hostileConnections;
    std::atomic<bool> slowDone{false};
    std::thread slow([&] {
        // One byte a second for the time given, then the rest at once.
        std::size_t sent = 0;
        for (; sent + 1 < request.size() && sent < static_cast<std::size_t>(seconds); ++sent) {
            if (!connection.send(request.substr(sent, 1))) {
                break;
            }
            std::this_thread::sleep_for(1s);
        }
        (void)connection.send(request.substr(sent));
        slowDone = true;
    });
    while (!slowDone) {
        probe("a one-byte-a-second client");
        if (HasFatalFailure()) {
            break;
        }
        std::this_thread::sleep_for(250ms);
    }
    slow.join();
    // The slow client gets its answer in the end, unless the server dropped it as too slow.
    const auto answer = connection.receive({.Timeout = prompt});
    if (answer) {
        EXPECT_EQ(answer->Status, 200);
        EXPECT_TRUE(answer->Body == original.LoadBody);
    }
}

// Port scanners and aborted browser preconnects end a connection before it is accepted or just
// after: each such failure concerns that connection alone, never the listener.
TEST_F(HostileClients, ConnectionsResetBeforeOrWhileServedDoNotEndTheService) {
    const std::string host = "Host: 127.0.0.1:8089\r\n";
    const std::vector<std::string> openings = {
        "",
        "GET /api/load HTTP/1.1\r\n" + host + "\r\n",
        "POST /api/save HTTP/1.1\r\n" + host + "Content-Length: 5000\r\n\r\n[{\"id\":",
    };
    for (const std::string& opening : openings) {
        // Many at once, each reset as soon as its bytes are out.
        std::vector<support::Connection> resets;
        for (int i = 0; i < 20; ++i) {
            resets.emplace_back(support::servicePort);
            ASSERT_TRUE(resets.back().connected()) << resets.back().error();
            ++hostileConnections;
            if (!opening.empty()) {
                (void)resets.back().send(opening);
            }
        }
        for (support::Connection& connection : resets) {
            connection.reset();
        }
        probe(opening.empty() ? "connections reset at once" : "requests reset after sending");
        ASSERT_TRUE(server.ended().empty()) << logTail(sandbox);
    }
}

#if !defined(_WIN32)
// With no file handle left for a moment, accepting fails; the listener waits and goes on.
TEST_F(HostileClients, AcceptingWithNoFileHandleLeftGoesOnOnceHandlesAreBack) {
    rlimit previous{};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, nullptr, &previous), 0);
    const rlimit few{.rlim_cur = 64, .rlim_max = previous.rlim_max};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &few, nullptr), 0);
    {
        std::vector<support::Connection> crowd;
        for (int i = 0; i < 120; ++i) {
            crowd.emplace_back(support::servicePort);
            ASSERT_TRUE(crowd.back().connected()) << crowd.back().error();
            ++hostileConnections;
        }
        crowd.back().reset();
    }
    probe("after 120 connections against a limit of 64 files");
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &previous, nullptr), 0);
    probe("with the limit lifted");
}
#endif

TEST_F(HostileClients, ThousandIdleConnectionsDoNotHoldUpOthers) {
#if defined(_WIN32)
    // Wine starts a thread for a connection slowly; a few hundred show the same.
    constexpr int defaultIdle = 250;
#else
    constexpr int defaultIdle = 1000;
#endif
    const int idleCount = settingFromEnvironment("ZOLM_RELIABILITY_IDLE_CONNECTIONS", defaultIdle);
    std::vector<support::Connection> idle;
    idle.reserve(static_cast<std::size_t>(idleCount));
    for (int i = 0; i < idleCount; ++i) {
        idle.emplace_back(support::servicePort);
        ASSERT_TRUE(idle.back().connected()) << "connection " << i << ": " << idle.back().error();
        ++hostileConnections;
        if (i % 100 == 99) {
            probe("opening idle connections");
        }
    }
    // Some of them half-way into a request, the rest silent.
    for (std::size_t i = 0; i < idle.size(); i += 3) {
        (void)idle[i].send("GET /api/lo");
    }
    for (int round = 0; round < 10; ++round) {
        probe("a thousand idle connections");
        std::this_thread::sleep_for(200ms);
    }
    idle.clear();
    probe("after the idle connections closed");
}

}  // namespace
}  // namespace zolm::reliability

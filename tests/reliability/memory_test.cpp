// Memory that clients make the service hold: bodies they announce but do not send, loads they
// stop reading, and an allocation that fails. The service's resident memory is read from /proc,
// and the state of each connection from /proc/net/tcp, so that the readings wait for what the
// service has done instead of for a time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "support/http_client.hpp"
#include "tests/reliability/block_lists.hpp"
#include "tests/reliability/sandbox.hpp"

namespace zolm::reliability {
namespace {

constexpr long mebibyteKiB = 1024;

// One end of an established TCP connection to 127.0.0.1:8089 with the bytes in its queues.
struct Endpoint {
    bool ServerSide = false;
    long Unacknowledged = 0;  // sent, not yet acknowledged by the other end
    long Unread = 0;          // arrived, not yet read by the program
};

std::vector<Endpoint> serviceConnections() {
    constexpr std::string_view service = "0100007F:1F99";  // 127.0.0.1:8089 as the kernel lists it
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    std::vector<Endpoint> found;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const std::size_t colon = queues.find(':');
        if (state != "01" || colon == std::string::npos ||
            (local != service && remote != service)) {
            continue;
        }
        found.push_back({.ServerSide = local == service,
                         .Unacknowledged = std::stol(queues.substr(0, colon), nullptr, 16),
                         .Unread = std::stol(queues.substr(colon + 1), nullptr, 16)});
    }
    return found;
}

// Waits until the condition holds; false after two minutes.
bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::size_t countInLog(const Sandbox& sandbox, std::string_view text) {
    const std::string log = readFile(sandbox.LogFile);
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

class Memory : public ::testing::Test {
protected:
    void start(const std::string& fileBytes) {
        silenceEngineLog();
        auto prepared = prepareSandbox(sandbox, "memory");
        ASSERT_TRUE(prepared) << prepared.error();
        ASSERT_TRUE(writeFile(sandbox.ConfigFile, fileBytes));
        auto started = startServer(sandbox);
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }

    // A load and a page answered in full.
    void expectServed(std::string_view during) {
        const auto loaded = support::httpRequest("GET", "/api/load");
        ASSERT_TRUE(loaded) << during << ": " << loaded.error();
        EXPECT_EQ(loaded->Status, 200) << during;
        const auto page = support::httpRequest("GET", "/");
        ASSERT_TRUE(page) << during << ": " << page.error();
        EXPECT_EQ(page->Status, 200) << during;
    }

    void TearDown() override {
        if (server.started()) {
            EXPECT_EQ(server.ended(), "") << "the configurator ended:\n" << logTail(sandbox);
        }
    }

    Sandbox sandbox;
    support::ConfiguratorProcess server;
};

TEST_F(Memory, BodiesAnnouncedButNotSentHoldLittle) {
    start(savedForm(makeBlocks("announced", 20, 5)).FileBytes);
    expectServed("before");
    const long before = server.residentKiB();
    std::vector<support::Connection> announcers;
    for (int i = 0; i < 8; ++i) {
        announcers.emplace_back(support::servicePort);
        support::Connection& connection = announcers.back();
        ASSERT_TRUE(connection.connected()) << connection.error();
        ASSERT_TRUE(
            connection.send("POST /api/save HTTP/1.1\r\nHost: 127.0.0.1:8089\r\n"
                            "Expect: 100-continue\r\nContent-Length: " +
                            std::to_string(128 << 20) + "\r\n\r\n"));
        // The service is about to read the body when it asks for it.
        const auto proceed = connection.receive({.InterimToo = true});
        ASSERT_TRUE(proceed) << proceed.error();
        ASSERT_EQ(proceed->Status, 100);
        ASSERT_TRUE(connection.send("["));
    }
    // Every byte sent has arrived and the service has read it: its room for the body is made.
    ASSERT_TRUE(waitUntil([] {
        const auto connections = serviceConnections();
        return connections.size() == 16 &&
               std::ranges::all_of(connections, [](const Endpoint& end) {
                   return end.Unread == 0 && end.Unacknowledged == 0;
               });
    }));
    const long grown = server.residentKiB() - before;
    std::cout << "FIGURES memory announced-bodies: 8 bodies of 128 MiB announced, 1 byte sent "
                 "each; resident "
              << before << " KiB before, grown by " << grown << " KiB\n";
    EXPECT_LE(grown, 64 * mebibyteKiB);
    announcers.clear();
    expectServed("after the announced bodies");
}

TEST_F(Memory, StalledLoadsShareOneCopyOfTheFileAndHoldUpNoSave) {
    // A file of about 24 MiB.
    const SavedForm large = savedForm(makeBlocks("stalled", 3600, 80));
    ASSERT_GT(large.FileBytes.size(), std::size_t{20} << 20);
    start(large.FileBytes);
    expectServed("before");
    const long before = server.residentKiB();
    std::vector<support::Connection> stalled;
    for (int i = 0; i < 8; ++i) {
        stalled.emplace_back(support::servicePort);
        ASSERT_TRUE(stalled.back().connected()) << stalled.back().error();
        ASSERT_TRUE(stalled.back().send(
            "GET /api/load HTTP/1.1\r\nHost: 127.0.0.1:8089\r\n\r\n"));  // and nothing read
    }
    // Each load has read the file and is sending its answer, which nobody takes.
    ASSERT_TRUE(waitUntil([&] {
        const auto connections = serviceConnections();
        return countInLog(sandbox, "[ACTION] Чтение и парсинг DSL файла") == 9 &&
               std::ranges::count_if(connections, [](const Endpoint& end) {
                   return end.ServerSide && end.Unacknowledged > 0;
               }) == 8;
    })) << logTail(sandbox);
    const long fileKiB = static_cast<long>(large.FileBytes.size() / 1024);
    const long grown = server.residentKiB() - before;
    std::cout << "FIGURES memory stalled-loads: 8 stalled loads of a " << fileKiB
              << " KiB file; resident " << before << " KiB before, grown by " << grown << " KiB\n";
    EXPECT_LE(grown, 2 * fileKiB + 32 * mebibyteKiB);
    // A save goes through while they stall.
    const auto saved = support::httpRequest(
        "POST", "/api/save",
        R"([{"id":1,"type":"МЕНЮ","name":"Новое","comments":"","content":""}])");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->Status, 200) << saved->Body;
    stalled.clear();
    expectServed("after the stalled loads");
}

TEST_F(Memory, AnAllocationThatFailsAnswers503AndTheServiceGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves its shadow memory up front and does not run "
                    "under a limit of the address space";
#else
    start(savedForm(makeBlocks("limited", 20, 5)).FileBytes);
    expectServed("before");
    // The address space the service has now, and 48 MiB more: room for a connection's thread,
    // not for a body of 120 MB.
    long addressSpaceKiB = 0;
    {
        std::ifstream status("/proc/" + std::to_string(server.pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmSize:")) {
                addressSpaceKiB = std::atol(line.c_str() + 7);
            }
        }
    }
    ASSERT_GT(addressSpaceKiB, 0);
    rlimit previous{};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_AS, nullptr, &previous), 0);
    const rlimit limited{.rlim_cur = static_cast<rlim_t>(addressSpaceKiB + 48 * mebibyteKiB) * 1024,
                         .rlim_max = previous.rlim_max};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_AS, &limited, nullptr), 0);

    std::string body(120'000'000, ' ');
    body.front() = '[';
    body.back() = ']';
    support::Connection connection(support::servicePort);
    ASSERT_TRUE(connection.connected()) << connection.error();
    ASSERT_TRUE(
        connection.send(support::requestText("POST", "/api/save", support::servicePort, body)));
    const auto answer = connection.receive();
    ASSERT_TRUE(answer) << answer.error() << "\n" << logTail(sandbox);
    EXPECT_EQ(answer->Status, 503);
    EXPECT_EQ(countInLog(sandbox, "[ERROR] Запрос не обслужен: не хватило памяти"), 1u);
    expectServed("under the limit, after the failed allocation");
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_AS, &previous, nullptr), 0);
    expectServed("after the limit");
#endif
}

}  // namespace
}  // namespace zolm::reliability

// Soak: 32 clients mix loads, saves of lists of their own and page requests for a bounded time.
// No request may fail, every load must answer one of the saved lists, and the process's memory
// must level off after warm-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <thread>

#include "dsl/json.hpp"
#include "support/http_client.hpp"
#include "tests/reliability/block_lists.hpp"
#include "tests/reliability/sandbox.hpp"

namespace zolm::reliability {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int clientCount = 32;

// What all clients share: the load bodies a load may answer, and the tallies.
struct SoakState {
    std::mutex Lock;
    // Hashes of the load bodies of every list whose save was sent (the bodies themselves would
    // take gigabytes in a long run).
    std::set<std::size_t> LoadBodies;
    std::vector<std::string> Failures;
    std::atomic<long> Loads{0};
    std::atomic<long> Saves{0};
    std::atomic<long> Pages{0};
    std::atomic<long> FailedRequests{0};

    void addLoadBody(const std::string& body) {
        std::lock_guard guard(Lock);
        LoadBodies.insert(std::hash<std::string>{}(body));
    }
    bool knowsLoadBody(const std::string& body) {
        std::lock_guard guard(Lock);
        return LoadBodies.contains(std::hash<std::string>{}(body));
    }
    void fail(std::string what) {
        ++FailedRequests;
        std::lock_guard guard(Lock);
        if (Failures.size() < 20) {
            Failures.push_back(std::move(what));
        }
    }
};

void runClient(int client, Clock::time_point end, SoakState& state) {
    std::mt19937 random(static_cast<unsigned>(client) * 7919u + 17u);
    const char* pagePaths[] = {"/", "/index.html", "/favicon.ico", "/api/load/", "/editor?x=1"};
    for (int round = 0; Clock::now() < end; ++round) {
        const int pick = static_cast<int>(random() % 10);
        if (pick < 4) {
            auto answer = support::httpRequest("GET", "/api/load");
            if (!answer || answer->Status != 200) {
                state.fail("load: " + (answer ? std::to_string(answer->Status) + " " + answer->Body
                                              : answer.error()));
            } else if (!state.knowsLoadBody(answer->Body)) {
                state.fail("a load answered a list that no client saved (" +
                           std::to_string(answer->Body.size()) + " bytes)");
            }
            ++state.Loads;
        } else if (pick < 7) {
            // Lists of their own per client and round, from a few blocks to a few hundred.
            const auto blocks = makeBlocks(std::to_string(client) + "-" + std::to_string(round),
                                           1 + random() % 300, 1 + random() % 8);
            state.addLoadBody(savedForm(blocks).LoadBody);
            auto answer = support::httpRequest("POST", "/api/save", dsl::encodeBlocksJSON(blocks));
            if (!answer || answer->Status != 200) {
                state.fail("save: " + (answer ? std::to_string(answer->Status) + " " + answer->Body
                                              : answer.error()));
            }
            ++state.Saves;
        } else {
            auto answer = support::httpRequest("GET", pagePaths[random() % std::size(pagePaths)]);
            if (!answer || answer->Status != 200 ||
                answer->Body.find("<html") == std::string::npos) {
                state.fail("page: " + (answer ? std::to_string(answer->Status) : answer.error()));
            }
            ++state.Pages;
        }
    }
}

// Resident size once a second until the end.
std::vector<long> sampleMemory(const support::ConfiguratorProcess& server, Clock::time_point end) {
    std::vector<long> samples;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        samples.push_back(server.residentKiB());
    }
    return samples;
}

long highest(std::span<const long> samples) {
    return samples.empty() ? 0 : *std::ranges::max_element(samples);
}

TEST(Soak, ManyClientsMixingLoadsSavesAndPages) {
    const int seconds = settingFromEnvironment("ZOLM_RELIABILITY_SOAK_SECONDS", 60);
    silenceEngineLog();
    Sandbox sandbox;
    auto prepared = prepareSandbox(sandbox, "soak");
    ASSERT_TRUE(prepared) << prepared.error();
    SoakState state;
    const auto initial = makeBlocks("initial", 50, 4);
    const auto initialForm = savedForm(initial);
    ASSERT_TRUE(writeFile(sandbox.ConfigFile, initialForm.FileBytes));
    state.addLoadBody(initialForm.LoadBody);
    auto started = startServer(sandbox);
    ASSERT_TRUE(started) << started.error();
    auto server = std::move(*started);

    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> clients;
    for (int client = 0; client < clientCount; ++client) {
        clients.emplace_back(runClient, client, end, std::ref(state));
    }
    const auto samples = sampleMemory(server, end);
    for (auto& client : clients) {
        client.join();
    }
    const auto ended = server.ended();
    EXPECT_EQ(ended, "") << "the configurator ended during the soak:\n" << logTail(sandbox);

    for (const auto& failure : state.Failures) {
        ADD_FAILURE() << failure;
    }
    // Memory: the first quarter is warm-up (allocator arenas, buffers, the page); after it the
    // later half may not hold clearly more than the earlier half.
    const std::span<const long> all(samples);
    const auto settled = all.subspan(all.size() / 4);
    const auto earlier = highest(settled.first(settled.size() / 2));
    const auto later = highest(settled.subspan(settled.size() / 2));
    EXPECT_LE(later, earlier + earlier / 5 + 16 * 1024)
        << "resident memory keeps growing: " << earlier << " KiB, then " << later << " KiB";

    std::cout << "FIGURES soak: " << seconds << " s, " << clientCount << " clients, requests "
              << state.Loads + state.Saves + state.Pages << " (loads " << state.Loads << ", saves "
              << state.Saves << ", pages " << state.Pages << "), failed requests "
              << state.FailedRequests << ", VmRSS after warm-up " << earlier << " KiB then "
              << later << " KiB (peak " << highest(all) << " KiB)\n";
}

}  // namespace
}  // namespace zolm::reliability

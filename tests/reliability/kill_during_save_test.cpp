// SIGKILL at random moments of large saves: the configuration file must always be byte for byte
// the previous or the new one, the version history must hold nothing but whole files that were
// the configuration once, and what a killed save leaves behind must never get in the way.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "dsl/json.hpp"
#include "support/http_client.hpp"
#include "tests/reliability/block_lists.hpp"
#include "tests/reliability/sandbox.hpp"

namespace zolm::reliability {
namespace {

using Clock = std::chrono::steady_clock;

struct Version {
    std::string Body;  // what the client posts
    SavedForm Saved;   // the file it gives and what a load of it answers
};

Version makeVersion(const std::string& tag, std::size_t blockCount) {
    const auto blocks = makeBlocks(tag, blockCount, 12);
    return {dsl::encodeBlocksJSON(blocks), savedForm(blocks)};
}

struct Figures {
    int Kills = 0;
    int KeptPrevious = 0;
    int HoldNew = 0;
    int LeftStrayFiles = 0;
    int SavesCleaningUp = 0;
    std::size_t VersionsChecked = 0;
};

// What is wrong with the version history: every file in it must be byte for byte one of the two
// configuration files, none other and none cut short; empty when all is well.
std::string historyProblems(const Sandbox& sandbox, const Version (&versions)[2],
                            std::size_t& checked) {
    const auto folder = sandbox.ScriptsDir / ".history";
    std::error_code error;
    std::string problems;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file()) {
            problems += name + " is not a plain file\n";
            continue;
        }
        const std::string bytes = readFile(entry.path());
        if (bytes != versions[0].Saved.FileBytes && bytes != versions[1].Saved.FileBytes) {
            problems += name + " holds " + std::to_string(bytes.size()) +
                        " bytes that were never the configuration\n";
        }
        ++checked;
    }
    return problems;
}

class KillDuringSave : public ::testing::Test {
protected:
    void SetUp() override {
        silenceEngineLog();
        auto prepared = prepareSandbox(sandbox, "kill");
        ASSERT_TRUE(prepared) << prepared.error();
    }

    // Starts the service, or fails the test with the reason.
    void start() {
        auto started = startServer(sandbox);
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }

    // After a restart: the load answers the file as it is, whatever a killed save left beside it,
    // and the next complete save takes the leftovers away.
    void checkRecovery(const Version& current, Figures& figures) {
        const auto loaded = support::httpRequest("GET", "/api/load");
        ASSERT_TRUE(loaded) << loaded.error();
        ASSERT_EQ(loaded->Status, 200) << loaded->Body << logTail(sandbox);
        ASSERT_EQ(loaded->Body, current.Saved.LoadBody);
        if (strayFiles(sandbox).empty()) {
            return;
        }
        ++figures.SavesCleaningUp;
        const auto saved = support::httpRequest("POST", "/api/save", current.Body);
        ASSERT_TRUE(saved) << saved.error();
        ASSERT_EQ(saved->Status, 200) << saved->Body << logTail(sandbox);
        EXPECT_EQ(strayFiles(sandbox), std::vector<std::string>{})
            << "a complete save leaves a killed save's temporary files behind";
        ASSERT_EQ(readFile(sandbox.ConfigFile), current.Saved.FileBytes);
    }

    Sandbox sandbox;
    support::ConfiguratorProcess server;
};

TEST_F(KillDuringSave, FileIsAlwaysThePreviousOrTheNewOne) {
    const int kills = settingFromEnvironment("ZOLM_RELIABILITY_KILLS", 100);
    // Two large lists of different sizes, saved in turn, so that "previous" and "new" differ.
    const Version versions[] = {makeVersion("A", 1500), makeVersion("B", 1800)};
    ASSERT_FALSE(versions[0].Saved.LoadBody.empty());
    ASSERT_TRUE(writeFile(sandbox.ConfigFile, versions[0].Saved.FileBytes));
    int current = 0;

    // How long one whole save takes here, so that the kills spread over all of it.
    start();
    const auto before = Clock::now();
    const auto calibration = support::httpRequest("POST", "/api/save", versions[1].Body);
    const auto saveTime = Clock::now() - before;
    ASSERT_TRUE(calibration) << calibration.error();
    ASSERT_EQ(calibration->Status, 200) << calibration->Body;
    current = 1;
    server.kill();

    std::mt19937 random(20261217);
    std::uniform_int_distribution<long> killDelayMicros(
        0, std::chrono::duration_cast<std::chrono::microseconds>(saveTime * 5 / 4).count());
    Figures figures;
    for (int round = 0; round < kills; ++round) {
        start();
        checkRecovery(versions[current], figures);
        if (HasFatalFailure()) {
            return;
        }
        const int next = 1 - current;
        std::thread client(
            [&] { (void)support::httpRequest("POST", "/api/save", versions[next].Body); });
        std::this_thread::sleep_for(std::chrono::microseconds(killDelayMicros(random)));
        server.kill();
        client.join();
        ++figures.Kills;

        const auto file = readFile(sandbox.ConfigFile);
        if (file == versions[next].Saved.FileBytes) {
            ++figures.HoldNew;
            current = next;
        } else {
            ASSERT_EQ(file.size(), versions[current].Saved.FileBytes.size())
                << "kill " << round << " left a mangled configuration file";
            ASSERT_TRUE(file == versions[current].Saved.FileBytes)
                << "kill " << round << " left a mangled configuration file";
            ++figures.KeptPrevious;
        }
        figures.LeftStrayFiles += strayFiles(sandbox).empty() ? 0 : 1;
        const std::string problems = historyProblems(sandbox, versions, figures.VersionsChecked);
        ASSERT_EQ(problems, "") << "kill " << round << " left the history so";
    }
    start();
    checkRecovery(versions[current], figures);
    server.kill();
    EXPECT_EQ(historyProblems(sandbox, versions, figures.VersionsChecked), "");

    std::cout << "FIGURES kill-during-save: kills " << figures.Kills << ", previous file kept "
              << figures.KeptPrevious << ", new file in place " << figures.HoldNew
              << ", kills leaving temporary files " << figures.LeftStrayFiles
              << ", saves that cleaned up " << figures.SavesCleaningUp
              << ", versions checked whole " << figures.VersionsChecked << ", body "
              << versions[1].Body.size() << " bytes, one save "
              << std::chrono::duration_cast<std::chrono::milliseconds>(saveTime).count()
              << " ms, failures 0\n";
}

}  // namespace
}  // namespace zolm::reliability

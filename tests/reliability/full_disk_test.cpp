// A save onto a file system that fills up during the write: the service answers 500 with the
// system's error text and the previous configuration file stays as it was.
#include <gtest/gtest.h>

#if defined(_WIN32)
TEST(FullDisk, SaveAnswers500AndKeepsThePreviousFile) {
    GTEST_SKIP() << "needs a small tmpfs mounted for the scripts folder, which Linux alone has";
}
#else
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "dsl/json.hpp"
#include "support/http_client.hpp"
#include "tests/reliability/block_lists.hpp"
#include "tests/reliability/sandbox.hpp"

namespace zolm::reliability {
namespace {

// The scripts folder as a small tmpfs of its own, unmounted when the record goes.
struct SmallDisk {
    std::filesystem::path MountPoint;
    ~SmallDisk() {
        if (!MountPoint.empty()) {
            ::umount2(MountPoint.c_str(), MNT_DETACH);
        }
    }
};

constexpr auto diskSize = "size=512k";

struct Case {
    const char* Name;
    bool FillFirst;          // take all but a few KiB of the disk before the save
    std::size_t BlockCount;  // of the list saved
};

const Case cases[] = {
    {"the disk fills during the write", false, 3000},        // a file of about 3 MB
    {"the disk is nearly full before the write", true, 40},  // a file of about 40 KB
};

std::size_t freeBytes(const std::filesystem::path& dir) {
    struct statvfs info {};
    return ::statvfs(dir.c_str(), &info) == 0 ? info.f_bavail * info.f_frsize : 0;
}

TEST(FullDisk, SaveAnswers500AndKeepsThePreviousFile) {
    silenceEngineLog();
    Sandbox sandbox;
    auto prepared = prepareSandbox(sandbox, "full-disk");
    ASSERT_TRUE(prepared) << prepared.error();
    SmallDisk disk;
    if (::mount("tmpfs", sandbox.ScriptsDir.c_str(), "tmpfs", 0, diskSize) != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs on " << sandbox.ScriptsDir
                     << " here: " << std::strerror(errno);
    }
    disk.MountPoint = sandbox.ScriptsDir;

    const auto previous = savedForm(makeBlocks("previous", 150, 6));  // about 90 KB
    ASSERT_TRUE(writeFile(sandbox.ConfigFile, previous.FileBytes));
    auto started = startServer(sandbox);
    ASSERT_TRUE(started) << started.error();
    auto server = std::move(*started);
    const std::string systemText = std::strerror(ENOSPC);

    int refusedSaves = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.Name);
        const auto filler = sandbox.ScriptsDir / "filler.bin";
        if (each.FillFirst) {
            const auto room = freeBytes(sandbox.ScriptsDir);
            ASSERT_GT(room, 16384u);
            ASSERT_TRUE(writeFile(filler, std::string(room - 8192, 'x')));
        }
        const auto blocks = makeBlocks("too-large", each.BlockCount, 12);
        const auto saved = support::httpRequest("POST", "/api/save", dsl::encodeBlocksJSON(blocks));
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved->Status, 500) << saved->Body;
        EXPECT_NE(saved->Body.find(systemText), std::string::npos)
            << "the answer does not carry the system's text \"" << systemText
            << "\": " << saved->Body;
        EXPECT_TRUE(readFile(sandbox.ConfigFile) == previous.FileBytes)
            << "the previous configuration file was changed";
        refusedSaves += saved->Status == 500 ? 1 : 0;

        const auto loaded = support::httpRequest("GET", "/api/load");
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->Status, 200);
        EXPECT_TRUE(loaded->Body == previous.LoadBody) << "a load after the failed save differs";
        std::filesystem::remove(filler);
    }

    // With room again, a save goes through: the failed ones left nothing that takes space.
    const auto small = makeBlocks("after", 20, 4);
    const auto saved = support::httpRequest("POST", "/api/save", dsl::encodeBlocksJSON(small));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->Status, 200) << saved->Body;
    EXPECT_TRUE(readFile(sandbox.ConfigFile) == savedForm(small).FileBytes);
    EXPECT_EQ(strayFiles(sandbox), std::vector<std::string>{});
    EXPECT_TRUE(server.ended().empty());
    std::cout << "FIGURES full-disk: saves onto a full disk " << std::size(cases)
              << ", answered 500 with \"" << systemText << "\" " << refusedSaves
              << ", previous file intact " << (HasFailure() ? "no" : "yes") << "\n";
}

}  // namespace
}  // namespace zolm::reliability
#endif

// Replacing the configuration file: a failure at any step leaves the previous file as it was and
// no temporary file behind. The tests run as root, so the failures come from the file system's
// shape and from a file size limit, not from permissions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsl/file_replace.hpp"
#include "dsl/writer.hpp"
#include "platform/platform.hpp"
#include "support/storage_faults.hpp"
#include "test_support.hpp"

namespace zolm::dsl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace zolm::dsl::fixtures;

// What the tests put in place before a save. It differs from the text of someBlocks, so finding it
// afterwards proves that the file was not replaced.
const std::string previousText = "# прежний файл\nМЕНЮ\nКОНЕЦ\n";

// A small list that can be saved without error, so a failure in a test that uses it comes from the
// file system and not from the blocks.
std::vector<Block> someBlocks() {
    return {record(1, "ДОКУМЕНТ", "Новый", "# c", "ПОЛЕ а\n"), trailing(2, "")};
}

#if defined(_WIN32)
// The system's text for the error code, as the engine reports it.
std::string windowsError(std::string_view operation, const std::filesystem::path& path,
                         DWORD code) {
    return platform::errorText(operation, platform::pathText(path),
                               {static_cast<int>(code), platform::ErrorKind::Other});
}
#else
// Keeps the permission bits with set-user-ID, set-group-ID and sticky, and cuts off the file type:
// 0100640 & 07777 = 0640. stat follows symbolic links. If it fails, the test is marked as failed
// and the zeroed status gives 0.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}
#endif

TEST(ReplaceFailures, PathThroughAFileFailsBeforeAnythingIsWritten) {
    const LogCapture log;
    const TempFolder folder;
    writeFile(folder / "scripts", previousText);
    // "scripts" is a file, so the folder "sub" cannot be made below it. The error names "scripts",
    // the part of the path that is in the way, and not the full path.
    const auto path = folder / "scripts" / "sub" / "main.zolm";
    const auto result = exportDSL(someBlocks(), path);
    ASSERT_FALSE(result.has_value());
#if defined(_WIN32)
    EXPECT_EQ(result.error(), windowsError("mkdir", folder / "scripts", ERROR_ALREADY_EXISTS));
#else
    EXPECT_EQ(result.error(), "mkdir " + (folder / "scripts").string() + ": Not a directory");
#endif
    EXPECT_EQ(readFile(folder / "scripts"), previousText);
    EXPECT_THAT(folder.entries(), ElementsAre("scripts"));
    // The number of messages shows how far the save came. A single one means that it ended while
    // the folder was being made ready, before any file was created.
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST(ReplaceFailures, FolderInPlaceOfTheFileIsLeftAlone) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder / "main.zolm";
    std::filesystem::create_directory(path);
    // A file inside makes the folder non-empty, and reading it back shows that the save did not
    // clear the folder away to make room.
    writeFile(path / "inside", previousText);
    const auto result = exportDSL(someBlocks(), path);
    ASSERT_FALSE(result.has_value());
#if defined(_WIN32)
    EXPECT_EQ(result.error(), windowsError("open", path, ERROR_ACCESS_DENIED));
#else
    EXPECT_EQ(result.error(), "open " + path.string() + ": Is a directory");
#endif
    EXPECT_EQ(readFile(path / "inside"), previousText);
    EXPECT_THAT(folder.entries(), ElementsAre("main.zolm"));
    // Two messages, for the folder and for creating the file: the save ends at opening the target,
    // one step later than with a path that runs through a file.
    EXPECT_EQ(log.messages().size(), 2u);
}

#if !defined(_WIN32)
// A file size limit makes a write fail part of the way through the new text.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Must come before the limit is lowered: by default SIGXFSZ ends the process when a write
        // passes the limit. With the signal ignored, the write returns the error EFBIG, "File too
        // large", which the tests look for.
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        // Lowers the soft limit only. The hard limit stays, so the destructor may raise the soft
        // one again without special rights.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the steps in reverse order: the limit is lifted while the signal is still ignored,
    // and only then does the earlier handler return.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the old limit when it is destroyed, while the first object is still
    // meant to hold the new one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    sighandler_t previousHandler_{};
};

TEST(ReplaceFailures, FailedWriteKeepsThePreviousFile) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder / "main.zolm";
    writeFile(path, previousText);
    // 2000 blocks of at least 500 bytes make more than 1,000,000 bytes, so the limit of 100000 is
    // reached after about a tenth of the text.
    std::vector<Block> blocks;
    for (int i = 1; i <= 2000; ++i) {
        blocks.push_back(record(i, "ДОКУМЕНТ", "Д" + std::to_string(i), "", std::string(500, 'x')));
    }
    // Declared outside the inner block so that it outlives the limit. A std::expected made this
    // way holds a value, so the ASSERT_FALSE below can pass only if exportDSL has returned an
    // error.
    std::expected<ContentHash, std::string> result;
    {
        // The inner block ends the limit before the checks, so they run under normal conditions.
        const FileSizeLimit limit(100000);
        result = exportDSL(blocks, path);
    }
    ASSERT_FALSE(result.has_value());
    // The failed write names a file beside the target with ".tmp-" added: new text goes there
    // first, which is why the previous file is still whole.
    EXPECT_THAT(result.error(), HasSubstr("write " + path.string() + ".tmp-"));
    EXPECT_THAT(result.error(), HasSubstr(": File too large"));
    EXPECT_EQ(readFile(path), previousText);
    EXPECT_THAT(folder.entries(), ElementsAre("main.zolm"));
    EXPECT_THAT(log.messages(),
                ElementsAre(HasSubstr("Проверка существования папки"), HasSubstr("Создание файла"),
                            "[DEBUG] Записано блоков: 2000. Сохранение изменений на диск..."));
}

// Here no write happens until the buffer is flushed at the end, so this covers an error that would
// go unnoticed if the result of the last flush were not looked at.
TEST(ReplaceFailures, FailedWriteOfTheLastBufferKeepsThePreviousFile) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder / "main.zolm";
    writeFile(path, previousText);
    std::expected<ContentHash, std::string> result;
    {
        const FileSizeLimit limit(10);  // the whole text fits in the buffer; the flush fails
        result = exportDSL(someBlocks(), path);
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), HasSubstr(": File too large"));
    EXPECT_EQ(readFile(path), previousText);
    EXPECT_THAT(folder.entries(), ElementsAre("main.zolm"));
}
#endif

#if defined(_WIN32)
// Shows up as skipped in the results on Windows, so the gap can be seen there.
TEST(ReplaceFailures, WritesThatFailNeedALinuxFileSizeLimit) {
    GTEST_SKIP() << "a write is made to fail by RLIMIT_FSIZE, which Windows does not have";
}

TEST(ReplaceAttributes, HiddenAndSystemAttributesOfThePreviousFileAreKept) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder / "main.zolm";
    writeFile(path, previousText);
    for (const DWORD kept : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                             DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
        ASSERT_TRUE(::SetFileAttributesW(path.c_str(), kept | FILE_ATTRIBUTE_ARCHIVE));
        const auto result = exportDSL(someBlocks(), path);
        ASSERT_TRUE(result.has_value()) << result.error();
        const DWORD now = ::GetFileAttributesW(path.c_str());
        // Both bits are compared at once, so a bit that was not set before must not appear either:
        // with only HIDDEN kept, SYSTEM has to be 0.
        EXPECT_EQ(now & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), kept);
        EXPECT_NE(now & FILE_ATTRIBUTE_ARCHIVE, 0u) << "the new content is not backed up yet";
    }
    EXPECT_EQ(readFile(path), renderDSL(someBlocks()));
}

TEST(ReplaceAttributes, ReadOnlyFileIsRefusedAndLeftAlone) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder / "main.zolm";
    writeFile(path, previousText);
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // The result is stored and the attribute reset before the first ASSERT, which may leave the
    // test early; a file still marked read-only can refuse to be deleted.
    const auto result = exportDSL(someBlocks(), path);
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), windowsError("open", path, ERROR_ACCESS_DENIED));
    EXPECT_EQ(readFile(path), previousText);
    EXPECT_THAT(folder.entries(), ElementsAre("main.zolm"));
}
#else
TEST(ReplaceAttributes, PermissionBitsOfThePreviousFileAreKept) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder / "main.zolm";
    writeFile(path, previousText);
    // The new content arrives in a new file, so the mode has to be carried over on purpose. 0755
    // shows this best: its execute bits can never come from 0666 with a umask taken off.
    for (const mode_t mode : {0600u, 0640u, 0604u, 0755u}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(exportDSL(someBlocks(), path).has_value());
        EXPECT_EQ(modeOf(path), mode);
    }
}

TEST(ReplaceAttributes, NewFileFollowsTheUmask) {
    const LogCapture log;
    const TempFolder folder;
    for (const mode_t mask : {022u, 077u, 002u}) {
        // Each mask gets a file name of its own, so no previous file exists whose mode could be
        // kept. The number is written in decimal: 022 gives "main18.zolm".
        const auto path = folder / ("main" + std::to_string(mask) + ".zolm");
        // The umask belongs to the whole process, so the old one is put back straight after the
        // save, before an ASSERT can leave the test.
        const mode_t previousMask = ::umask(mask);
        const auto result = exportDSL(someBlocks(), path);
        ::umask(previousMask);
        ASSERT_TRUE(result.has_value());
        // 0666 & ~022 = 0644, 0666 & ~077 = 0600 and 0666 & ~002 = 0664.
        EXPECT_EQ(modeOf(path), 0666u & ~mask);
    }
}

TEST(ReplaceAttributes, SymbolicLinkStaysAndItsFileIsReplaced) {
    const LogCapture log;
    const TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    writeFile(folder / "real" / "config.zolm", previousText);
    std::filesystem::create_symlink(folder / "real" / "config.zolm", folder / "main.zolm");
    ASSERT_TRUE(exportDSL(someBlocks(), folder / "main.zolm").has_value());
    // Renaming the new file onto the link itself would turn main.zolm into an ordinary file and
    // leave config.zolm with the old text. The link must be resolved first and the file behind it
    // replaced.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "main.zolm"));
    EXPECT_EQ(readFile(folder / "real" / "config.zolm"), renderDSL(someBlocks()));
    EXPECT_THAT(folder.entries(), ElementsAre("main.zolm", "real"));
}
#endif

TEST(ReplaceLeftovers, TemporaryFilesOfAnInterruptedSaveAreRemoved) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder / "main.zolm";
    writeFile(path, previousText);
    // Only the first two names are leftovers of this file: its name, ".tmp-" and exactly six
    // letters or digits. The others each miss one condition: one character, seven characters,
    // another file's name, another ending.
    for (const char* name : {"main.zolm.tmp-AbC123", "main.zolm.tmp-zzzzzz", "main.zolm.tmp-1",
                             "main.zolm.tmp-abcdefg", "other.zolm.tmp-abcdef", "main.zolm.bak"}) {
        writeFile(folder / name, "обрывок");
    }
    // The name fits the pattern, but it is a folder, so it must stay and must not make the save
    // fail.
    std::filesystem::create_directory(folder / "main.zolm.tmp-DIRDIR");
    // A temporary file that another save holds is not a leftover.
#if defined(_WIN32)
    const auto held = platform::createNewFile(folder / "main.zolm.tmp-inUse0", std::nullopt);
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(platform::tryLock(*held));
    ASSERT_TRUE(exportDSL(someBlocks(), path).has_value());
    platform::closeFile(*held);
#else
    writeFile(folder / "main.zolm.tmp-inUse0", "идёт запись");
    // A flock lock belongs to this opening of the file and not to the process, so the save meets
    // it as a foreign lock although it runs in the same process.
    const int held = ::open((folder / "main.zolm.tmp-inUse0").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(exportDSL(someBlocks(), path).has_value());
    ::close(held);
#endif
    // The names are compared in byte order, in which digits come before capitals and capitals
    // before small letters: 1, DIRDIR, abcdefg, inUse0.
    EXPECT_THAT(folder.entries(), ElementsAre("main.zolm", "main.zolm.bak", "main.zolm.tmp-1",
                                              "main.zolm.tmp-DIRDIR", "main.zolm.tmp-abcdefg",
                                              "main.zolm.tmp-inUse0", "other.zolm.tmp-abcdef"));
    EXPECT_EQ(readFile(path), renderDSL(someBlocks()));
    // The leftover folder never makes a later save fail.
    ASSERT_TRUE(exportDSL({}, path).has_value());
    EXPECT_EQ(readFile(path), "");
}

TEST(ReplaceConcurrency, ConcurrentSavesEachLeaveAWholeFile) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder / "main.zolm";
    constexpr int writers = 4;
    std::vector<std::vector<Block>> lists;
    std::vector<std::string> texts;
    for (int w = 0; w < writers; ++w) {
        // The four texts differ in name and length, from 20000 to 80000 letters, so a file mixed
        // from two saves, or one cut short, equals none of them.
        lists.push_back({record(1, "ДОКУМЕНТ", "Д" + std::to_string(w), "",
                                std::string(static_cast<std::size_t>(20000 * (w + 1)), 'x'))});
        texts.push_back(renderDSL(lists.back()));
    }
    // One counter per thread. Each thread writes only to its own element, so no lock is needed.
    std::vector<int> failures(writers, 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // w is captured by copy because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined before the checks.
        threads.emplace_back([&, w] {
            for (int round = 0; round < 25; ++round) {
                failures[static_cast<std::size_t>(w)] +=
                    exportDSL(lists[static_cast<std::size_t>(w)], path) ? 0 : 1;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // A save that deleted another's temporary file as a leftover would make that other save fail
    // and be counted here, so this also checks that files in use are left alone.
    EXPECT_THAT(failures, ::testing::Each(0));
    EXPECT_THAT(texts, ::testing::Contains(readFile(path)));
    EXPECT_THAT(folder.entries(), ElementsAre("main.zolm"));
}

// A file of several megabytes: its writeback is started each time another writebackBytes have
// been written, all before the sync; without it (the call failing does nothing) the file is the
// same.
TEST(ReplaceWriteback, ALargeFileStartsItsWritebackAsItIsWritten) {
    const LogCapture log;
    std::vector<Block> blocks;
    for (int i = 1; i <= 10000; ++i) {
        blocks.push_back(record(i, "ДОКУМЕНТ", "Д" + std::to_string(i), "", std::string(500, 'x')));
    }
    const std::string text = renderDSL(blocks);
    // Makes sure that at least two writebacks are due; with a shorter text the count below would
    // show little.
    ASSERT_GT(text.size(), 2 * writebackBytes);
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "the writeback started" : "the writeback not started");
        const TempFolder folder;
        const auto path = folder / "main.zolm";
        // New for each round, so the recorded calls are those of one save.
        const auto calls = std::make_shared<support::StorageCalls>();
        calls->FailName = starts ? "" : "StartWriteback";
        ASSERT_TRUE(exportDSL(blocks, path, support::countedStorage(calls)).has_value());
        EXPECT_EQ(readFile(path), text);
        const auto& names = calls->Names;
        const auto sync = std::ranges::find(names, "SyncFile");
        // The two counts below split the list at this position, so a save that never synced has to
        // end the test here.
        ASSERT_NE(sync, names.end());
        // Whole division: a text of two and a half times writebackBytes gives 2 calls, and the
        // rest is left to the sync. The number is the same when the calls fail, so one failure
        // must neither stop the later attempts nor the save.
        EXPECT_EQ(std::count(names.begin(), sync, "StartWriteback"),
                  static_cast<long>(text.size() / writebackBytes));
        EXPECT_EQ(std::count(sync, names.end(), "StartWriteback"), 0);
    }
}

}  // namespace
}  // namespace zolm::dsl

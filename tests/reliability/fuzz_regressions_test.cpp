// Replays, as ordinary tests, every seed of the fuzz targets and every input with which a fuzzer
// once broke a property or crashed (tests/fuzz/regressions/<target>/, one file per input).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "log/log.hpp"
#include "tests/fuzz/properties.hpp"

namespace zolm::reliability {
namespace {

// The folder comes from a macro that has to be defined as a string when this test is compiled;
// inputs are expected in its subfolders "seeds" and "regressions", each with one folder per
// target.
const std::filesystem::path fuzzDir = ZOLM_FUZZ_DIR;

// A subfolder that does not exist only sets the error code and gives an empty iteration, so a
// target without recorded regressions still replays its seeds. A wrong base folder therefore shows
// up only as an empty list, which the callers have to check.
std::vector<std::filesystem::path> inputsOf(std::string_view target) {
    std::vector<std::filesystem::path> inputs;
    for (const auto* kind : {"seeds", "regressions"}) {
        const auto dir = fuzzDir / kind / target;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            if (entry.is_regular_file()) {
                inputs.push_back(entry.path());
            }
        }
    }
    // Directory iteration has no defined order; sorting whole paths makes each run replay the
    // inputs in the same sequence.
    std::ranges::sort(inputs);
    return inputs;
}

std::string contentOf(const std::filesystem::path& path) {
    // Binary mode keeps carriage returns and other control bytes as they are on every platform, so
    // the checks see the exact input.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzInputs : public ::testing::Test {
protected:
    void SetUp() override {
        log::setSink([](std::string_view) {});
        // The test's own name is part of the path, so the tests of this fixture do not share a
        // folder.
        workDir = std::filesystem::temp_directory_path() /
                  ("zolm-fuzz-replay-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(workDir);
    }
    void TearDown() override {
        // With an error code the removal does not throw when the folder cannot be deleted, so
        // cleanup cannot turn into a test failure.
        std::error_code ignored;
        std::filesystem::remove_all(workDir, ignored);
        log::setSink({});
    }
    std::filesystem::path workDir;
};

TEST_F(FuzzInputs, ReaderAndWriterKeepTheirProperties) {
    const auto inputs = inputsOf("reader_writer");
    // Without this check the loop would run zero times on an empty list and the test would pass
    // having checked nothing.
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) {
        const auto result = checkReadWriteRoundTrip(contentOf(input), workDir);
        // EXPECT lets the remaining inputs run after a failure. The streamed message is evaluated
        // only on failure, when the result does hold an error.
        EXPECT_TRUE(result) << input.filename() << ": " << result.error();
    }
}

TEST_F(FuzzInputs, JSONDecoderKeepsItsProperties) {
    const auto inputs = inputsOf("json");
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) {
        const auto result = checkJSONRoundTrip(contentOf(input));
        EXPECT_TRUE(result) << input.filename() << ": " << result.error();
        // The three checks are independent: a failure in one does not keep the others from running
        // on the same input.
        const auto simple = checkSimpleDecoder(contentOf(input));
        EXPECT_TRUE(simple) << input.filename() << ": " << simple.error();
        const auto guarded = checkSaveGuard(contentOf(input));
        EXPECT_TRUE(guarded) << input.filename() << ": " << guarded.error();
    }
}

TEST_F(FuzzInputs, FormatterKeepsItsProperties) {
    const auto inputs = inputsOf("formatter");
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) {
        const auto result = checkFormatContent(contentOf(input));
        EXPECT_TRUE(result) << input.filename() << ": " << result.error();
    }
}

// The word splitting that the lost-line check relies on must match the language's white space.
TEST(SplitWords, CutsAtUnicodeWhiteSpaceOnly) {
    // The expected words are views into string literals, which live as long as the program, so
    // they cannot dangle.
    struct Case {
        std::string Line;
        std::vector<std::string_view> Words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\r\v\f ", {}},
        {"  ДОКУМЕНТ\tИмя   Второе  ", {"ДОКУМЕНТ", "Имя", "Второе"}},
        {"МЕНЮ\u00a0Главное\u3000x", {"МЕНЮ", "Главное", "x"}},
        {"a\u0085b\u1680c\u2000d\u200ae\u2028f\u2029g\u202fh\u205fi",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
        {"КОНЕЦ\u200b x", {"КОНЕЦ\u200b", "x"}},
        {"\ufeff# x", {"\ufeff#", "x"}},
        {"\xc2", {"\xc2"}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(splitWords(each.Line), each.Words) << each.Line;
    }
}

}  // namespace
}  // namespace zolm::reliability

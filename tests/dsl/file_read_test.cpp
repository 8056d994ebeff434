// Reading a whole file for the load, and hashing one for a save's condition: every byte as it is
// on disk, and the reader's error texts.
#include "dsl/file_read.hpp"

#include <gtest/gtest.h>

#include <random>

#include "test_support.hpp"

namespace zolm::dsl {
namespace {

using namespace zolm::dsl::fixtures;

TEST(ReadFileBytes, GivesEveryByteOfTheFileAsItIs) {
    const TempFolder folder;
    std::mt19937_64 random(3);
    // Empty, small, and past the first buffer; NUL, CR and bytes that are no UTF-8 included.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{3} << 20}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        ASSERT_TRUE(writeFile(folder / "main.zolm", bytes));
        const auto read = readFileBytes(folder / "main.zolm");
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, bytes) << size;
        const auto hash = hashFile(folder / "main.zolm");
        ASSERT_TRUE(hash.has_value()) << hash.error();
        EXPECT_EQ(*hash, hashContent(bytes)) << size;
    }
}

TEST(ReadFileBytes, FailsWithTheTextsOfTheReader) {
    const TempFolder folder;
    const auto missing = readFileBytes(folder / "main.zolm");
    ASSERT_FALSE(missing.has_value());
    const auto folderRead = readFileBytes(folder.path());
    ASSERT_FALSE(folderRead.has_value());
#ifdef _WIN32
    // Windows refuses to open a folder as a file, and words its errors its own way.
    EXPECT_TRUE(missing.error().starts_with("open " + (folder / "main.zolm").string() + ": "))
        << missing.error();
    EXPECT_TRUE(folderRead.error().starts_with("open " + folder.path().string() + ": "))
        << folderRead.error();
#else
    EXPECT_EQ(missing.error(),
              "open " + (folder / "main.zolm").string() + ": No such file or directory");
    EXPECT_EQ(folderRead.error(), "read " + folder.path().string() + ": Is a directory");
#endif
    EXPECT_EQ(hashFile(folder / "main.zolm").error(), missing.error());
    EXPECT_EQ(hashFile(folder.path()).error(), folderRead.error());
}

}  // namespace
}  // namespace zolm::dsl

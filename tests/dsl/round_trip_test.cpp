// A load, a save and a load again keep every block's comments exactly: the empty line that the
// writer puts after each block never comes back as the first line of what follows, and no line
// the user wrote is lost, empty lines inside a comment included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsl/file_read.hpp"
#include "dsl/reader.hpp"
#include "dsl/writer.hpp"
#include "test_support.hpp"

namespace zolm::dsl {
namespace {

using namespace zolm::dsl::fixtures;

struct RoundTripCase {
    std::string Name;
    std::string File;
    std::vector<std::string> Comments;  // of each record as read, EOF_COMMENTS included

    friend void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.Name; }
};

const std::vector<RoundTripCase> roundTripCases = {
    {"NoComments",
     "МЕНЮ Главное\n    КНОПКА Заказы\nКОНЕЦ\n\nРОЛЬ Менеджер\nКОНЕЦ_РОЛИ\n\n",
     {"", "", ""}},
    {"NoCommentsNoEmptyLines", "МЕНЮ Главное\nКОНЕЦ\nРОЛЬ Менеджер\nКОНЕЦ_РОЛИ\n", {"", ""}},
    {"CommentsBeforeEveryBlock",
     "# Меню\nМЕНЮ Главное\nКОНЕЦ\n\n# --- Роли ---\n# кто что видит\nРОЛЬ Менеджер\n"
     "КОНЕЦ_РОЛИ\n\n# хвост\n",
     {"# Меню", "# --- Роли ---\n# кто что видит", "# хвост"}},
    {"CommentsWithoutTheEmptyLineBefore",
     "МЕНЮ Главное\nКОНЕЦ\n# --- Роли ---\nРОЛЬ Менеджер\nКОНЕЦ_РОЛИ\n",
     {"", "# --- Роли ---"}},
    {"CommentSeparatedByAnEmptyLine",
     "МЕНЮ Главное\nКОНЕЦ\n\n# --- Роли ---\n\n# Менеджер видит свои заказы\nРОЛЬ Менеджер\n"
     "КОНЕЦ_РОЛИ\n\n",
     {"", "# --- Роли ---\n\n# Менеджер видит свои заказы", ""}},
    {"EmptyLinesBeforeTheComments",
     "МЕНЮ Главное\nКОНЕЦ\n\n\n\n# --- Роли ---\nРОЛЬ Менеджер\nКОНЕЦ_РОЛИ\n\n",
     {"", "\n\n# --- Роли ---", ""}},
    {"EmptyLineFirstInTheFile", "\n# Меню\nМЕНЮ Главное\nКОНЕЦ\n\n", {"\n# Меню", ""}},
    {"WhiteSpaceLineAfterABlock",
     "МЕНЮ\nКОНЕЦ\n   \n# о роли\nРОЛЬ А\nКОНЕЦ_РОЛИ\n\n",
     {"", "   \n# о роли", ""}},
    {"TrailingCommentsWithEmptyLines", "МЕНЮ\nКОНЕЦ\n\n# а\n\n# б\n\n", {"", "# а\n\n# б\n"}},
};

std::vector<std::string> commentsOf(const std::vector<Block>& blocks) {
    std::vector<std::string> comments;
    for (const Block& block : blocks) {
        comments.push_back(block.Comments);
    }
    return comments;
}

// The list without an empty EOF_COMMENTS record at its end: a file that ends with its last
// block's closing line gains the empty line that the writer puts after every block, which reads
// back as such a record.
std::vector<Block> withoutEmptyEnd(std::vector<Block> blocks) {
    if (!blocks.empty() && blocks.back().Type == eofCommentsType &&
        blocks.back().Comments.empty()) {
        blocks.pop_back();
    }
    return blocks;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, LoadSaveLoadKeepsEveryBlocksComments) {
    const LogCapture log;
    const auto first = parseDSLText(GetParam().File);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(commentsOf(*first), GetParam().Comments);
    const std::string saved = renderDSL(*first);
    const auto again = parseDSLText(saved);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(withoutEmptyEnd(*again), withoutEmptyEnd(*first)) << saved;
}

// From the first save on the file stays the same, byte for byte, however often it is saved.
TEST_P(RoundTrip, SavingAgainWritesTheSameFile) {
    const LogCapture log;
    const std::string once = renderDSL(*parseDSLText(GetParam().File));
    const std::string twice = renderDSL(*parseDSLText(once));
    EXPECT_EQ(twice, once);
    EXPECT_EQ(renderDSL(*parseDSLText(twice)), once);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip, ::testing::ValuesIn(roundTripCases),
                         [](const auto& info) { return info.param.Name; });

// A file in the writer's own layout, a blank line after every block, is written back as it is.
TEST(RoundTripFiles, TheWritersLayoutIsKeptByteForByte) {
    const LogCapture log;
    for (const std::string& file : {
             std::string("МЕНЮ Главное\nКОНЕЦ\n\n"),
             std::string("# Меню\nМЕНЮ Главное\nКОНЕЦ\n\n# --- Роли ---\n\n# подробно\n"
                         "РОЛЬ Менеджер\n    ДОСТУП Заказы ЧТЕНИЕ\nКОНЕЦ_РОЛИ\n\n\n# хвост\n"),
         }) {
        EXPECT_EQ(renderDSL(*parseDSLText(file)), file);
    }
}

// The sample configuration separates its sections with an empty line before each section's
// comment: no block reads back with a comment that starts with an empty line.
TEST(RoundTripFiles, TheSampleKeepsItsCommentsWithoutALeadingEmptyLine) {
    const LogCapture log;
    const auto bytes = readFileBytes(ZOLM_EXAMPLE);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    const auto first = parseDSLText(*bytes);
    ASSERT_TRUE(first.has_value()) << first.error();
    std::size_t commented = 0;
    for (const Block& block : *first) {
        commented += block.Comments.empty() ? 0 : 1;
        EXPECT_FALSE(block.Comments.starts_with("\n")) << block.Type << " " << block.Name;
    }
    EXPECT_GT(commented, 5u);
    const auto again = parseDSLText(renderDSL(*first));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *first);
}

}  // namespace
}  // namespace zolm::dsl

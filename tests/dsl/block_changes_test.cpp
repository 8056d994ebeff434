// What a version changes against the configuration file, counted as the page's comparison shows
// it: blocks pair by type and name, and a pair differs only in what the file would show.
#include "dsl/block_changes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.hpp"

namespace zolm::dsl {
namespace {

using namespace zolm::dsl::fixtures;

// The shared blocks stand above the case table on purpose: objects at namespace scope are built in
// the order of their definition within a file, and the table copies these.
const Block menu = record(1, "МЕНЮ", "Главное", "# меню", "КНОПКА Заказы\n");
const Block role = record(2, "РОЛЬ", "Менеджер", "", "ДОСТУП Заказы ЧТЕНИЕ\n");
const Block tail = trailing(3, "# хвост");

// Takes the block by value, so the shared constants stay as they are. The type and name are kept,
// so the result still pairs with the block it was made from.
Block with(Block block, std::string comments, std::string content) {
    block.Comments = std::move(comments);
    block.Content = std::move(content);
    return block;
}

struct ChangesCase {
    std::string Name;
    std::vector<Block> File;
    std::vector<Block> Version;
    // Counts left out of the braces keep their default, so {} expects no difference at all.
    BlockChanges Expected;  // OnlyInOther: only in the version; OnlyInDigest: only in the file

    friend void PrintTo(const ChangesCase& c, std::ostream* out) { *out << c.Name; }
};

// Each row reads file, version, expected. In DuplicatesPairInOrder both sides hold several blocks
// of one type and name: the first two are equal, the second two differ (Склад against Касса) and
// count as Changed = 1, and the third of the version has no partner left, which gives OnlyInOther
// = 1.
const std::vector<ChangesCase> changesCases = {
    {"Same", {menu, role, tail}, {menu, role, tail}, {}},
    {"BothEmpty", {}, {}, {}},
    {"OrderDoesNotCount", {menu, role}, {role, menu}, {}},
    {"OnlyInTheVersion", {menu}, {menu, role}, {.OnlyInOther = 1}},
    {"OnlyInTheFile", {menu, role, tail}, {menu}, {.OnlyInDigest = 2}},
    {"ContentChanged",
     {menu, role},
     {menu, with(role, "", "ДОСТУП Заказы ЧТЕНИЕ, ИЗМЕНЕНИЕ\n")},
     {.Changed = 1}},
    {"CommentsChanged", {menu, role}, {with(menu, "# другое", menu.Content), role}, {.Changed = 1}},
    // The empty line after the last block reads as lines after it that hold nothing.
    {"EmptyTrailingLinesAreNoObject", {menu, trailing(2, "")}, {menu}, {}},
    {"EmptyTrailingLinesAgainstSome", {menu, trailing(2, "\n")}, {menu, tail}, {.OnlyInOther = 1}},
    {"TrailingLinesChanged", {menu, tail}, {menu, trailing(2, "# новый хвост")}, {.Changed = 1}},
    {"ARenameIsOneGoneAndOneNew",
     {menu},
     {record(1, "МЕНЮ", "Второе", menu.Comments, menu.Content)},
     {.OnlyInOther = 1, .OnlyInDigest = 1}},
    {"SameNameOtherType",
     {menu},
     {record(1, "ОТЧЁТ", "Главное", menu.Comments, menu.Content)},
     {.OnlyInOther = 1, .OnlyInDigest = 1}},
    {"DuplicatesPairInOrder",
     {menu, with(menu, "", "КНОПКА Склад\n")},
     {menu, with(menu, "", "КНОПКА Касса\n"), with(menu, "", "")},
     {.OnlyInOther = 1, .Changed = 1}},
    // What the writer sets anew does not count.
    {"IndentationAndLineEndsDoNotCount",
     {with(role, "", "ЛОГИКА\n    ПРИ СОЗДАНИИ\n    КОНЕЦ\nКОНЕЦ\n")},
     {with(role, "", "  ЛОГИКА\r\n\tПРИ СОЗДАНИИ  \r\nКОНЕЦ\nКОНЕЦ\n\n\n")},
     {}},
    {"CommentsAsTheWriterWritesThem",
     {with(menu, "# меню\n# второе", menu.Content)},
     {with(menu, "меню\r\n# второе\n\n", menu.Content)},
     {}},
    {"EmptyLineBeforeACommentCounts",
     {with(menu, "# меню", menu.Content)},
     {with(menu, "\n# меню", menu.Content)},
     {.Changed = 1}},
    {"TemplateMarkupKeepsItsIndentation",
     {record(1, "ШАБЛОН", "Счёт", "", "<p>\n  <b>итог</b>\n</p>\n")},
     {record(1, "ШАБЛОН", "Счёт", "", "<p>\n<b>итог</b>\n</p>\n")},
     {.Changed = 1}},
    {"TemplateLineEndsDoNotCount",
     {record(1, "ШАБЛОН", "Счёт", "", "<p>\n  <b>итог</b>\n</p>\n")},
     {record(1, "ШАБЛОН", "Счёт", "", "<p>\r\n  <b>итог</b>\r\n</p>\r\n\r\n")},
     {}},
};

class CountBlockChanges : public ::testing::TestWithParam<ChangesCase> {};

TEST_P(CountBlockChanges, CountsAsThePageComparesThem) {
    // The order of the arguments matters: the file comes first and is the side of OnlyInDigest,
    // the version second and the side of OnlyInOther.
    EXPECT_EQ(countBlockChanges(GetParam().File, GetParam().Version), GetParam().Expected);
}

// GoogleTest builds test names from this, so each Name must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CountBlockChanges, ::testing::ValuesIn(changesCases),
                         [](const auto& info) { return info.param.Name; });

TEST(ComparedTexts, AreTheLinesTheFileWouldShow) {
    // The first line lacks its mark and gets "# "; the second has one and keeps its two spaces.
    // Empty lines at the end go, and no line end is left.
    EXPECT_EQ(comparedComments("меню\r\n  # второе\r\n\r\n"), "# меню\n  # второе");
    EXPECT_EQ(comparedComments(""), "");
    EXPECT_EQ(comparedComments("\n\n"), "");
    // Both the indentation and the spaces at line ends are dropped, while the last line that holds
    // something keeps its "\n". A template, below, keeps its indentation and ends without a line
    // end.
    EXPECT_EQ(comparedContent("ДОКУМЕНТ", "  ПОЛЕ а\r\n\tКОНЕЦ \n \n\n"), "ПОЛЕ а\nКОНЕЦ\n");
    EXPECT_EQ(comparedContent("ШАБЛОН", "  <p>\r\n\n"), "  <p>");
}

}  // namespace
}  // namespace zolm::dsl

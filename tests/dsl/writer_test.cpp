/*
 * Pins the exact bytes that the writer produces, from the indentation of one block's content,
 * through the layout of a whole list, to the file on disk. The first two stages are tables of
 * input and expected text for formatContent and renderDSL. The exportDSL tests then mostly take
 * renderDSL's result as the truth and look at what is added around it: folders, permissions, log
 * messages and the replacement of an old file.
 */
#include "dsl/writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <filesystem>
#endif

#include <string>
#include <vector>

#include "test_support.hpp"

namespace zolm::dsl {
namespace {

using ::testing::ElementsAre;
using namespace zolm::dsl::fixtures;

// Content is given as a user might have typed it; Expected is the whole result, its final line
// feed included.
struct FormatCase {
    std::string Name;
    std::string Content;
    std::string Expected;

    friend void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.Name; }
};

class FormatContent : public ::testing::TestWithParam<FormatCase> {};

// Depth starts at one level of four spaces, since content sits inside its block. A closer steps
// back before its own line is written, an opener steps forward after it.
TEST_P(FormatContent, ReindentsByNesting) {
    EXPECT_EQ(formatContent(GetParam().Content), GetParam().Expected);
}

// DepthBelowZero shows that the depth is really counted below zero and only the indentation stops
// there. After two surplus closers the depth is -1: the first ЕСЛИ brings it to 0, so г has no
// indentation, and the second to 1, so д gets four spaces. Clamping at zero would indent г
// already. Empty lines inside the content stay, while those at its end shrink to a single line
// feed, which even empty content gets.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatContent,
    ::testing::Values(
        FormatCase{"NestedConstructs", "ЛОГИКА\nПРИ СОЗДАНИИ\nПОЛЕ а\nКОНЕЦ\nКОНЕЦ\n",
                   "    ЛОГИКА\n        ПРИ СОЗДАНИИ\n            ПОЛЕ а\n        КОНЕЦ\n"
                   "    КОНЕЦ\n"},
        FormatCase{"OldIndentationIsReplaced", "\t\t  ПОЛЕ а  \n ЕСЛИ б\n\tв\n   КОНЕЦ_ПОПЫТКИ\n",
                   "    ПОЛЕ а\n    ЕСЛИ б\n        в\n    КОНЕЦ_ПОПЫТКИ\n"},
        FormatCase{"CarriageReturnsAndWhiteSpaceLines", "\n  а\r\n \t \u00A0\nб\n\n\n",
                   "\n    а\n\n    б\n"},
        FormatCase{"OnlyLineFeeds", "\n\n\n", "\n"}, FormatCase{"Empty", "", "\n"},
        FormatCase{"NoLineFeedAtTheEnd", "а", "    а\n"},
        FormatCase{"RootOpenersDoNotIndent", "ДОКУМЕНТ Вложенный\nПОЛЕ а\n",
                   "    ДОКУМЕНТ Вложенный\n    ПОЛЕ а\n"},
        FormatCase{"OnlyTheFirstWordCounts", "ПОЛЕ ЕСЛИ\nа КОНЕЦ\n# ЕСЛИ\n",
                   "    ПОЛЕ ЕСЛИ\n    а КОНЕЦ\n    # ЕСЛИ\n"},
        FormatCase{"DepthBelowZero", "а\nКОНЕЦ\nб\nКОНЕЦ\nв\nЕСЛИ\nг\nЕСЛИ\nд\n",
                   "    а\nКОНЕЦ\nб\nКОНЕЦ\nв\nЕСЛИ\nг\nЕСЛИ\n    д\n"}),
    [](const auto& info) { return info.param.Name; });

// Blocks may be lists that the save guard would refuse, such as one with an empty type or a line
// feed in a name: rendering doesn't validate, it writes what it is given.
struct RenderCase {
    std::string Name;
    std::vector<Block> Blocks;
    std::string Expected;

    friend void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.Name; }
};

class RenderDSL : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderDSL, WritesTheLayout) {
    EXPECT_EQ(renderDSL(GetParam().Blocks), GetParam().Expected);
}

// A block without name, comments or content: header, closer and the empty line after it. The
// export tests compare with it as well.
const std::string menu = "МЕНЮ\nКОНЕЦ\n\n";

// A comment line gets "# " unless it is blank or its first visible character is already a hash.
// Comments of a single "\n" are two empty lines and so give two line feeds, whereas comments made
// only of carriage returns give nothing. Template content keeps its indentation and inner carriage
// returns, and only the line ends at its end shrink to one. A trailing comments record writes its
// comments alone, with no closer and no empty line, wherever it stands in the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderDSL,
    ::testing::Values(
        RenderCase{"EmptyList", {}, ""}, RenderCase{"EmptyTrailingComments", {trailing(1, "")}, ""},
        RenderCase{"BareBlock", {record(1, "МЕНЮ", "", "", "")}, menu},
        RenderCase{"NameAfterOneSpace",
                   {record(7, "ДОКУМЕНТ", "Счёт  покупателя", "", "")},
                   "ДОКУМЕНТ Счёт  покупателя\nКОНЕЦ\n\n"},
        RenderCase{"ClosersByType",
                   {record(1, "РОЛЬ", "", "", ""), record(2, "ПОЛЬЗОВАТЕЛЬ", "", "", ""),
                    record(3, "ДОКУМЕНТ", "", "", ""), record(4, "ПОПЫТКА", "", "", ""),
                    record(5, "РАСПИСАНИЕ", "", "", ""), record(6, "API_ЭНДПОИНТ", "", "", "")},
                   "РОЛЬ\nКОНЕЦ_РОЛИ\n\nПОЛЬЗОВАТЕЛЬ\nКОНЕЦ_ПОЛЬЗОВАТЕЛЯ\n\nДОКУМЕНТ\nКОНЕЦ\n\n"
                   "ПОПЫТКА\nКОНЕЦ_ПОПЫТКИ\n\nРАСПИСАНИЕ\nКОНЕЦ_РАСПИСАНИЯ\n\n"
                   "API_ЭНДПОИНТ\nКОНЕЦ_ЭНДПОИНТА\n\n"},
        RenderCase{"CommentLinesGetAHash",
                   {record(1, "МЕНЮ", "", "  свободный текст\n# уже\n  #отступ\n\t\nтекст", "")},
                   "#   свободный текст\n# уже\n  #отступ\n\t\n# текст\n" + menu},
        RenderCase{"CommentLinesLoseTrailingCarriageReturns",
                   {record(1, "МЕНЮ", "", "# a\r\r\nb\rc\r\n\r", "")},
                   "# a\n# b\rc\n\n" + menu},
        RenderCase{"CommentsOfCarriageReturnsOnly",
                   {record(1, "МЕНЮ", "", "\r\r", ""), record(2, "МЕНЮ", "", "\r", "")},
                   menu + menu},
        // The reader passes over the byte-order marks that start a file; one inside stays.
        RenderCase{"ByteOrderMarksThatWouldBeginTheFileGo",
                   {record(1, "МЕНЮ", "", "\uFEFF\uFEFF# a\n\uFEFF# b", ""),
                    record(2, "МЕНЮ", "", "\uFEFF# c", "")},
                   "# a\n# \uFEFF# b\n" + menu + "# \uFEFF# c\n" + menu},
        RenderCase{"SpacesComment", {record(1, "МЕНЮ", "", "   ", "")}, "   \n" + menu},
        RenderCase{"LineFeedComment", {record(1, "МЕНЮ", "", "\n", "")}, "\n\n" + menu},
        RenderCase{"ContentIsReindented",
                   {record(1, "ДОКУМЕНТ", "Д", "", "ПОЛЕ а\r\nЛОГИКА\nПРИ x\nКОНЕЦ\nКОНЕЦ\n\n")},
                   "ДОКУМЕНТ Д\n    ПОЛЕ а\n    ЛОГИКА\n        ПРИ x\n        КОНЕЦ\n    КОНЕЦ\n"
                   "КОНЕЦ\n\n"},
        RenderCase{"TemplateContentKept",
                   {record(1, "ШАБЛОН", "Печать", "", "  <div>\r\n\tЕСЛИ <p>\r\n</div>\n\n\n")},
                   "ШАБЛОН Печать\n  <div>\r\n\tЕСЛИ <p>\r\n</div>\nКОНЕЦ\n\n"},
        RenderCase{"TemplateOfLineFeedsOnly",
                   {record(1, "ШАБЛОН", "", "", "\n\n\r\n")},
                   "ШАБЛОН\n\nКОНЕЦ\n\n"},
        RenderCase{"TrailingCommentsInTheMiddle",
                   {trailing(1, "# a"), record(2, "МЕНЮ", "", "# b", "")},
                   "# a\n# b\n" + menu},
        RenderCase{"TrailingCommentsIgnoreNameAndContent",
                   {record(1, "EOF_COMMENTS", "имя", "# a", "ПОЛЕ")},
                   "# a\n"},
        RenderCase{"EmptyTypeWithName", {record(1, "", "имя", "", "")}, " имя\nКОНЕЦ\n\n"},
        RenderCase{"NameWithLineFeed", {record(1, "МЕНЮ", "а\nб", "", "")}, "МЕНЮ а\nб\nКОНЕЦ\n\n"},
        // The empty line after every block is the writer's own; comments that begin with an
        // empty line keep it after that one.
        RenderCase{"CommentsAfterABlock",
                   {record(1, "МЕНЮ", "", "", ""), record(2, "МЕНЮ", "", "# c", "")},
                   "МЕНЮ\nКОНЕЦ\n\n# c\n" + menu},
        RenderCase{"CommentsWithTheirEmptyLineAfterABlock",
                   {record(1, "МЕНЮ", "", "", ""), record(2, "МЕНЮ", "", "\n# c", "")},
                   "МЕНЮ\nКОНЕЦ\n\n\n# c\n" + menu},
        RenderCase{"WhiteSpaceFirstCommentLineAfterABlock",
                   {record(1, "МЕНЮ", "", "", ""), record(2, "МЕНЮ", "", " \t\nтекст", "")},
                   "МЕНЮ\nКОНЕЦ\n\n \t\n# текст\n" + menu},
        RenderCase{"TrailingCommentsAfterABlock",
                   {record(1, "МЕНЮ", "", "", ""), trailing(2, "\n# конец")},
                   "МЕНЮ\nКОНЕЦ\n\n\n# конец\n"},
        RenderCase{"EmptyLineFirstWithoutABlockBefore",
                   {record(1, "МЕНЮ", "", "\n# c", "")},
                   "\n# c\n" + menu}),
    [](const auto& info) { return info.param.Name; });

// The target folder is named but not created here, so the export has to make it.
TEST(ExportDSL, WritesTheFileAndLogsItsSteps) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder / "dsl_scripts" / "main.zolm";
    const std::vector<Block> blocks = {record(1, "МЕНЮ", "", "", ""),
                                       record(2, "РОЛЬ", "", "", "ПРАВО а\n"),
                                       trailing(3, "# конец")};
    ASSERT_TRUE(exportDSL(blocks, path).has_value());
    EXPECT_EQ(readFile(path), renderDSL(blocks));
    // The match covers the whole log in order, so an additional message fails it. The count is 2
    // for three records because trailing comments are not a block.
    EXPECT_THAT(
        log.messages(),
        ElementsAre("[DEBUG] Проверка существования папки: " + (folder / "dsl_scripts").string(),
                    "[DEBUG] Создание файла: " + path.string(),
                    "[DEBUG] Записано блоков: 2. Сохранение изменений на диск..."));
}

// The file already holds a block, which must be gone afterwards: an export replaces the old
// content even when there is nothing to write.
TEST(ExportDSL, EmptyListGivesAnEmptyFile) {
    const LogCapture log;
    const TempFolder folder;
    writeFile(folder / "main.zolm", "МЕНЮ\nКОНЕЦ\n");
    ASSERT_TRUE(exportDSL({}, folder / "main.zolm").has_value());
    EXPECT_EQ(readFile(folder / "main.zolm"), "");
    EXPECT_EQ(log.messages().back(), "[DEBUG] Записано блоков: 0. Сохранение изменений на диск...");
}

TEST(ExportDSL, CreatesMissingFoldersWith0755) {
#if defined(_WIN32)
    // The preprocessor leaves only the skip on this platform, so the POSIX calls below are never
    // compiled there.
    GTEST_SKIP() << "Windows folders have no permission bits; CreatesMissingFolders covers them";
#else
    const LogCapture log;
    const TempFolder folder;
    // The mask is process-wide and would change the modes that the test reads, so it is fixed for
    // the export. It is put back before the first assertion, because a failed ASSERT leaves the
    // test at once and would pass the changed mask on to later tests.
    const mode_t previousMask = ::umask(022);
    const auto result =
        exportDSL({record(1, "МЕНЮ", "", "", "")}, folder / "a" / "b" / "main.zolm");
    ::umask(previousMask);
    ASSERT_TRUE(result.has_value()) << result.error();
    // Both levels are checked, as a mode applied to the last folder alone would leave the parent
    // different.
    for (const auto& created : {folder / "a", folder / "a" / "b"}) {
        struct stat status {};
        ASSERT_EQ(::stat(created.c_str(), &status), 0);
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits, so none of those may be set either.
        EXPECT_EQ(status.st_mode & 07777, 0755u);
    }
    EXPECT_EQ(readFile(folder / "a" / "b" / "main.zolm"), menu);
#endif
}

// Runs on every platform and checks only that the nested folders and the file exist, not their
// modes.
TEST(ExportDSL, CreatesMissingFolders) {
    const LogCapture log;
    const TempFolder folder;
    const auto result =
        exportDSL({record(1, "МЕНЮ", "", "", "")}, folder / "a" / "b" / "main.zolm");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a" / "b"));
    EXPECT_EQ(readFile(folder / "a" / "b" / "main.zolm"), menu);
}

// Enough text, in pieces of uneven size, to show a loss or a repeat wherever output might be
// split.
TEST(ExportDSL, LargeListIsWrittenWhole) {
    const LogCapture log;
    const TempFolder folder;
    std::vector<Block> blocks;
    for (int i = 1; i <= 3000; ++i) {
        // Every third block is a template, so both ways of writing content alternate. Lengths vary
        // with i: block 1000 is a ДОКУМЕНТ with the comment "# " and 7000 % 5000 = 2000 bytes of
        // content.
        blocks.push_back(record(i, i % 3 == 0 ? "ШАБЛОН" : "ДОКУМЕНТ", "Д" + std::to_string(i),
                                "# " + std::string(static_cast<std::size_t>(i % 50), 'c'),
                                std::string(static_cast<std::size_t>(i * 7 % 5000), 'x') + "\n"));
    }
    // One line of 300000 bytes, far above the 65535 that the save guard allows; exportDSL doesn't
    // apply that bound and must write the line whole.
    blocks.push_back(record(3001, "МЕНЮ", "", "", std::string(300000, 'y')));
    ASSERT_TRUE(exportDSL(blocks, folder / "main.zolm").has_value());
    EXPECT_EQ(readFile(folder / "main.zolm"), renderDSL(blocks));
}

}  // namespace
}  // namespace zolm::dsl

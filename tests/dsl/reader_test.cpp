/*
 * Feeds short texts to the DSL reader and compares the blocks that come out with lists written by
 * hand. One table of cases goes through the reader in several ways: from memory, with CR LF line
 * ends, by way of a file, through a load and a save, and block by block through a callback, so a
 * case added to the table is checked in all of them. Separate tests cover log messages, error
 * texts, the longest line allowed and stopping early. The error tests rest on one order: the whole
 * text is checked first, so a faulty line far down keeps even the good blocks before it from being
 * handed out.
 */
#include "dsl/reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dsl/file_read.hpp"
#include "dsl/text.hpp"
#include "test_support.hpp"
#include "tests/fuzz/properties.hpp"

namespace zolm::dsl {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using namespace zolm::dsl::fixtures;

// One text and the blocks it must give. The table shows how lines are shared out: lines before a
// header, outside any block, become the comment text of the next block, or a trailing record when
// no block follows. Inside a block an opening word such as ЕСЛИ goes one level deeper and a
// closing word comes back one, so in "ДОКУМЕНТ, ЕСЛИ а, КОНЕЦ, КОНЕЦ" the first КОНЕЦ is content
// and only the second ends the block.
struct ReadCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    std::string Name;
    std::string Text;
    // Line ends are kept differently in the two text fields: content has "\n" after each line,
    // even when the file's last line has none ("ПУНКТ a\n"), while comment text has "\n" only
    // between lines ("# a\n\n# b"). Numbers run from 1 over blocks and the trailing record alike.
    std::vector<Block> Expected;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a
    // dump of the object's bytes.
    friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.Name; }
};

// Every case uses LF line ends; each is read a second time with CR LF.
const std::vector<ReadCase> readCases = {
    {"EmptyFile", "", {}},
    {"OneEmptyLine", "\n", {trailing(1, "")}},
    {"CommentsOnly", "# a\n\n# b\n", {trailing(1, "# a\n\n# b")}},
    {"HeaderWithOnlyAType", "МЕНЮ\nКОНЕЦ\n", {record(1, "МЕНЮ", "", "", "")}},
    {"HeaderWordsNormalised",
     "  ДОКУМЕНТ\tСчёт   Покупателя  \nКОНЕЦ\n",
     {record(1, "ДОКУМЕНТ", "Счёт Покупателя", "", "")}},
    {"LastLineWithoutLineEnd", "МЕНЮ\nПУНКТ a\nКОНЕЦ", {record(1, "МЕНЮ", "", "", "ПУНКТ a\n")}},
    {"OneBlankLineBetweenBlocks",
     "МЕНЮ\nКОНЕЦ\n\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "", ""), record(2, "МЕНЮ", "", "", "")}},
    // The empty line right after a closing line is the one the writer puts after every block:
    // it is passed over, and the lines after it are what follows.
    {"TwoBlankLinesBetweenBlocks",
     "МЕНЮ\nКОНЕЦ\n\n\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "", ""), record(2, "МЕНЮ", "", "", "")}},
    {"ThreeBlankLinesBetweenBlocks",
     "МЕНЮ\nКОНЕЦ\n\n\n\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "", ""), record(2, "МЕНЮ", "", "\n", "")}},
    {"CommentsAfterTheEmptyLineOfABlock",
     "МЕНЮ\nКОНЕЦ\n\n# о роли\nРОЛЬ А\nКОНЕЦ_РОЛИ\n\n",
     {record(1, "МЕНЮ", "", "", ""), record(2, "РОЛЬ", "А", "# о роли", ""), trailing(3, "")}},
    {"CommentsDirectlyAfterAClosingLine",
     "МЕНЮ\nКОНЕЦ\n# о роли\nРОЛЬ А\nКОНЕЦ_РОЛИ\n",
     {record(1, "МЕНЮ", "", "", ""), record(2, "РОЛЬ", "А", "# о роли", "")}},
    {"CommentsWithAnEmptyLineOfTheirOwn",
     "МЕНЮ\nКОНЕЦ\n\n# первая часть\n\n# вторая часть\nРОЛЬ А\nКОНЕЦ_РОЛИ\n",
     {record(1, "МЕНЮ", "", "", ""),
      record(2, "РОЛЬ", "А", "# первая часть\n\n# вторая часть", "")}},
    {"CommentsAfterTwoEmptyLines",
     "МЕНЮ\nКОНЕЦ\n\n\n# о роли\nРОЛЬ А\nКОНЕЦ_РОЛИ\n",
     {record(1, "МЕНЮ", "", "", ""), record(2, "РОЛЬ", "А", "\n# о роли", "")}},
    {"EmptyLineAtTheStartIsKept",
     "\n# о меню\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "\n# о меню", "")}},
    {"TrailingCommentsAfterTheEmptyLineOfABlock",
     "МЕНЮ\nКОНЕЦ\n\n# конец файла\n",
     {record(1, "МЕНЮ", "", "", ""), trailing(2, "# конец файла")}},
    {"OnlyAnEmptyLineIsPassedOver",
     "МЕНЮ\nКОНЕЦ\n  \nМЕНЮ\nКОНЕЦ\n\t\n",
     {record(1, "МЕНЮ", "", "", ""), record(2, "МЕНЮ", "", "  ", ""), trailing(3, "\t")}},
    {"EmptyLineAfterTextAfterACloserIsKept",
     "РОЛЬ А\nКОНЕЦ_РОЛИ # согласовано\n\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "РОЛЬ", "А", "", ""), record(2, "МЕНЮ", "", "# согласовано\n", "")}},
    {"EmptyLinesInsideABlockAreContent",
     "ДОКУМЕНТ Д\nЕСЛИ а\nКОНЕЦ\n\nКОНЕЦ\n",
     {record(1, "ДОКУМЕНТ", "Д", "", "ЕСЛИ а\nКОНЕЦ\n\n")}},
    {"SpacesLineBetweenBlocks",
     "МЕНЮ\nКОНЕЦ\n   \nМЕНЮ\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "", ""), record(2, "МЕНЮ", "", "   ", "")}},
    {"BlankLinesInsideABlockKept",
     "ДОКУМЕНТ Д\n   \n\n\tПОЛЕ а\nКОНЕЦ\n",
     {record(1, "ДОКУМЕНТ", "Д", "", "   \n\n\tПОЛЕ а\n")}},
    {"FreeTextAtTopLevelIsAComment",
     "  свободный текст\n#комментарий\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "  свободный текст\n#комментарий", "")}},
    {"HashAfterTheFirstWordIsText",
     "ДОКУМЕНТ Имя # примечание\nПОЛЕ а # б\nКОНЕЦ # хвост\n",
     {record(1, "ДОКУМЕНТ", "Имя # примечание", "", "ПОЛЕ а # б\n"), trailing(2, "# хвост")}},
    {"TextAfterAClosingWordIsALineOfItsOwn",
     "РОЛЬ А\nКОНЕЦ_РОЛИ   # конец роли (согласовано)  \n# о документе\nДОКУМЕНТ Б\n"
     "КОНЕЦ // проверить\n",
     {record(1, "РОЛЬ", "А", "", ""),
      record(2, "ДОКУМЕНТ", "Б", "# конец роли (согласовано)\n# о документе", ""),
      trailing(3, "// проверить")}},
    {"TextAfterAClosingWordNeverOpensABlock",
     "МЕНЮ\nКОНЕЦ ДОКУМЕНТ Х\nПУНКТ\nКОНЕЦ КОНЕЦ\n",
     {record(1, "МЕНЮ", "", "", ""), trailing(2, "ДОКУМЕНТ Х\nПУНКТ\nКОНЕЦ КОНЕЦ")}},
    {"ClosingWordsInsideContentKeepTheirText",
     "ДОКУМЕНТ\nЕСЛИ а\nКОНЕЦ # если\nКОНЕЦ\n",
     {record(1, "ДОКУМЕНТ", "", "", "ЕСЛИ а\nКОНЕЦ # если\n")}},
    {"CommentLinesAreNeverKeywords",
     "ДОКУМЕНТ\n# КОНЕЦ\n#ЕСЛИ\nКОНЕЦ\n",
     {record(1, "ДОКУМЕНТ", "", "", "# КОНЕЦ\n#ЕСЛИ\n")}},
    {"NestedOpenerAtTopLevelOpensABlock",
     "ЕСЛИ Условие\nКОНЕЦ\n",
     {record(1, "ЕСЛИ", "Условие", "", "")}},
    {"NestedOpenerInsideABlock",
     "ДОКУМЕНТ\nЕСЛИ а\nКОНЕЦ\nКОНЕЦ\n",
     {record(1, "ДОКУМЕНТ", "", "", "ЕСЛИ а\nКОНЕЦ\n")}},
    {"RootOpenerInsideABlockIsContent",
     "ДОКУМЕНТ А\nДОКУМЕНТ Б\nКОНЕЦ\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "ДОКУМЕНТ", "А", "", "ДОКУМЕНТ Б\n"), record(2, "МЕНЮ", "", "", "")}},
    {"AnyCloserEndsAnyBlock",
     "РОЛЬ Админ\nПРАВО все\nКОНЕЦ\n",
     {record(1, "РОЛЬ", "Админ", "", "ПРАВО все\n")}},
    {"TemplateCountsNestingToo",
     "ШАБЛОН Печать\n<p>\nЕСЛИ итог\n</p>\nКОНЕЦ\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "ШАБЛОН", "Печать", "", "<p>\nЕСЛИ итог\n</p>\nКОНЕЦ\nМЕНЮ\n")}},
    {"ByteOrderMarkAtTheStartIsReadPast",
     "\uFEFF# заметка\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "# заметка", "")}},
    {"SeveralByteOrderMarksAtTheStartAreReadPast",
     "\uFEFF\uFEFF# заметка\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "# заметка", "")}},
    {"ByteOrderMarkBeforeAHeader",
     "\uFEFFНАСТРОЙКИ\nКОНЕЦ\n# \uFEFF\n",
     {record(1, "НАСТРОЙКИ", "", "", ""), trailing(2, "# \uFEFF")}},
    {"NoBreakSpaceIsWhiteSpace",
     "\u00A0МЕНЮ\u00A0Главное\u00A0\u00A0меню\u00A0\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "Главное меню", "", "")}},
    {"ZeroWidthSpaceIsPartOfTheWord",
     "МЕНЮ\u200B Главное\nМЕНЮ\nКОНЕЦ\u200B\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "МЕНЮ\u200B Главное", "КОНЕЦ\u200B\n")}},
    {"KeywordsKeepTheirLetters",
     "ОТЧЕТ Продажи\nОТЧЁТ Продажи\nКОНЕЦ;\nКОНЕЦ\n",
     {record(1, "ОТЧЁТ", "Продажи", "ОТЧЕТ Продажи", "КОНЕЦ;\n")}},
    {"NumbersRunInFileOrder",
     "МЕНЮ a\nКОНЕЦ\nРОЛЬ b\nКОНЕЦ_РОЛИ\nAPI c\nКОНЕЦ\n# конец\n",
     {record(1, "МЕНЮ", "a", "", ""), record(2, "РОЛЬ", "b", "", ""), record(3, "API", "c", "", ""),
      trailing(4, "# конец")}},
    {"TrailingWhiteSpaceLineWithoutLineEnd",
     "МЕНЮ\nКОНЕЦ\n   ",
     {record(1, "МЕНЮ", "", "", ""), trailing(2, "   ")}},
    {"CloserAtTopLevelStaysATopLevelLine",
     "ОТЧЕТ Продажи\nПОЛЕ а\nКОНЕЦ\nЕСЛИ б\nКОНЕЦ\n",
     {record(1, "ЕСЛИ", "б", "ОТЧЕТ Продажи\nПОЛЕ а\nКОНЕЦ", "")}},
    {"UnclosedBlockIsKept",
     "# c\nДОКУМЕНТ Счёт\nПОЛЕ а\nЛОГИКА\n",
     {record(1, "ДОКУМЕНТ", "Счёт", "# c", "ПОЛЕ а\nЛОГИКА\n")}},
    {"HeaderOnTheLastLineWithoutLineEnd",
     "МЕНЮ a\nКОНЕЦ\nРОЛЬ Кладовщик склада",
     {record(1, "МЕНЮ", "a", "", ""), record(2, "РОЛЬ", "Кладовщик склада", "", "")}},
};

// Puts a CR before each LF, so "a\nb" becomes "a\r\nb"; a last line without LF gets no CR either.
// The input must use LF alone, since "\r\n" would come out as "\r\r\n" and leave one CR in the
// line.
std::string withCrLf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

class ReaderCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderCases, ReadsTheRecords) {
    const LogCapture log;
    const auto blocks = parseDSLText(GetParam().Text);
    // Has to be an ASSERT: the next line dereferences the result, which is undefined when it holds
    // an error.
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    EXPECT_EQ(*blocks, GetParam().Expected);
}

// Compares with the same Expected, in which content lines end in "\n" alone. A CR left on a
// header, a closing word or a content line would therefore show up as a difference.
TEST_P(ReaderCases, CrLfReadsLikeLf) {
    const LogCapture log;
    const auto blocks = parseDSLText(withCrLf(GetParam().Text));
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    EXPECT_EQ(*blocks, GetParam().Expected);
}

// The text passes through the disk and readFileBytes before it is parsed, so a byte changed on the
// way, such as a translated line end or a dropped byte-order mark, would show. The EmptyFile case
// also demands that a file of zero bytes reads as an empty text and not as an error.
TEST_P(ReaderCases, FileReadsLikeText) {
    const LogCapture log;
    const TempFolder folder;
    writeFile(folder / "main.zolm", GetParam().Text);
    const auto bytes = readFileBytes(folder / "main.zolm");
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    const auto blocks = parseDSLText(*bytes);
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    EXPECT_EQ(*blocks, GetParam().Expected);
}

// Every non-blank line keeps its words through a load and an unchanged save, as the service
// makes them: the closing words of blocks are regenerated, nothing else is dropped.
TEST_P(ReaderCases, EveryLineKeepsItsWordsThroughALoadAndASave) {
    const LogCapture log;
    const TempFolder folder;
    for (const std::string& text : {GetParam().Text, withCrLf(GetParam().Text)}) {
        // Both forms of the text use the same folder, one after the other, so the second check
        // starts in whatever state the first one left there.
        const auto kept = reliability::checkReadWriteRoundTrip(text, folder.path());
        EXPECT_TRUE(kept) << kept.error();
    }
}

// The reading without a list hands out the same blocks, one by one, for either line end.
TEST_P(ReaderCases, HandsOutTheSameBlocksOneByOne) {
    const LogCapture log;
    for (const std::string& text : {GetParam().Text, withCrLf(GetParam().Text)}) {
        // Declared inside the loop, because Expected describes one reading; blocks of the LF text
        // must not stay in the list when the CR LF text is compared.
        std::vector<Block> handed;
        const auto read = readDSLText(text, [&](const BlockView& block) {
            handed.push_back(blockOf(block));
            // True asks for the next block. As no call returns false, Stopped must stay false and
            // Blocks must equal the number of calls.
            return true;
        });
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->Blocks, static_cast<std::int64_t>(handed.size()));
        EXPECT_FALSE(read->Stopped);
        EXPECT_EQ(handed, GetParam().Expected);
    }
}

// GoogleTest makes one instance of each ReaderCases test per table entry and names it after the
// entry, as in Cases/ReaderCases.ReadsTheRecords/EmptyFile.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderCases, ::testing::ValuesIn(readCases),
                         [](const auto& info) { return info.param.Name; });

TEST(ReaderLineEnds, OnlyACarriageReturnAtTheLineEndIsDropped) {
    const LogCapture log;
    // One CR at most is dropped per line, and only at its end: "в\r\r\n" keeps its first CR and
    // gives "в\r\n". The last line has a CR but no LF, and its CR goes too; otherwise "КОНЕЦ\r"
    // would rely on white space trimming to close the block.
    const auto blocks = parseDSLText("ДОКУМЕНТ\rX\r\nа\rб\r\nв\r\r\nКОНЕЦ\r");
    ASSERT_TRUE(blocks.has_value());
    // Inside a line a CR is an ordinary character, and white space between words.
    EXPECT_THAT(*blocks, ElementsAre(record(1, "ДОКУМЕНТ", "X", "", "а\rб\nв\r\n")));
}

// What the reader logs for a text: its warnings, then the line count.
TEST(ReaderLog, LogsItsWarningsAndTheLineCount) {
    const struct {
        std::string Text;
        std::vector<std::string> Messages;
    } cases[] = {
        {"", {"[DEBUG] Парсинг завершен. Обработано строк: 0"}},
        {"# a\r\nМЕНЮ\nКОНЕЦ\n\n", {"[DEBUG] Парсинг завершен. Обработано строк: 4"}},
        // A byte-order mark at the start only, once.
        {"\uFEFFНАСТРОЙКИ\nКОНЕЦ\n\uFEFF# не в начале\n",
         {"[WARNING] Файл начинается с метки порядка байтов (BOM); она пропущена и при "
          "сохранении не записывается",
          "[DEBUG] Парсинг завершен. Обработано строк: 3"}},
        {"РОЛЬ А\nКОНЕЦ_РОЛИ   # согласовано\n",
         {"[WARNING] Строка 2: текст после закрывающего слова оставлен отдельной строкой "
          "верхнего уровня: # согласовано",
          "[DEBUG] Парсинг завершен. Обработано строк: 2"}},
    };
    for (const auto& c : cases) {
        // A new capture for each case: the whole list of messages is compared, so those of an
        // earlier case must not be in it.
        const LogCapture log;
        ASSERT_TRUE(parseDSLText(c.Text).has_value()) << c.Text;
        EXPECT_EQ(log.messages(), c.Messages) << c.Text;
    }
}

TEST(ReaderLog, StrayCloserIsNamedByItsLineNumber) {
    const LogCapture log;
    ASSERT_TRUE(parseDSLText("# a\nОТЧЕТ Продажи\nКОНЕЦ\n").has_value());
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_THAT(messages[0], HasSubstr("[WARNING] Строка 3:"));
    EXPECT_EQ(messages[1], "[DEBUG] Парсинг завершен. Обработано строк: 3");
}

TEST(ReaderLog, UnclosedBlockIsNamedByTypeNameAndHeaderLine) {
    const LogCapture log;
    ASSERT_TRUE(parseDSLText("\n\nРОЛЬ Кладовщик\nПРАВО чтение\n").has_value());
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_THAT(messages[0], HasSubstr("[WARNING] Блок РОЛЬ «Кладовщик» (строка 3)"));
    EXPECT_THAT(messages[0], HasSubstr("КОНЕЦ_РОЛИ"));
}

TEST(ReaderErrors, InvalidUtf8NamesTheFirstBadLine) {
    const LogCapture log;
    const auto blocks = parseDSLText("# верно\nМЕНЮ\nПУНКТ \xD0\nКОНЕЦ \xFF\n");
    ASSERT_FALSE(blocks.has_value());
    EXPECT_THAT(blocks.error(), HasSubstr("строка 3 "));
    EXPECT_THAT(blocks.error(), HasSubstr("UTF-8"));
    // The count stops at the lines before the faulty one, here 3 - 1 = 2.
    EXPECT_EQ(log.messages().back(), "[DEBUG] Парсинг завершен. Обработано строк: 2");
}

// A line of `length` bytes made of "а" letters (two bytes each) with an "x" when odd.
std::string longLine(std::size_t length) {
    std::string line;
    line.reserve(length);
    while (line.size() + 2 <= length) {
        line += "а";
    }
    if (line.size() < length) {
        line += 'x';
    }
    return line;
}

struct BoundCase {
    std::string Name;
    // Bytes of the line without LineEnd, so a CR in LineEnd comes on top of it.
    std::size_t Length;
    std::string LineEnd;
    // Whether the text must be read; false means that it must fail with the error about the
    // length.
    bool Read;

    friend void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.Name; }
};

class ReaderLineBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ReaderLineBound, LineFitsWithItsLineEndIn65536Bytes) {
    const BoundCase& c = GetParam();
    const std::string text = "# перед\n" + longLine(c.Length) + c.LineEnd;
    const LogCapture log;
    const auto blocks = parseDSLText(text);
    if (c.Read) {
        ASSERT_TRUE(blocks.has_value()) << blocks.error();
        // The expected text has neither CR nor LF after the long line, whichever LineEnd the case
        // uses: the line end counts towards the bound but is not part of what is kept.
        EXPECT_THAT(*blocks, ElementsAre(trailing(1, "# перед\n" + longLine(c.Length))));
    } else {
        ASSERT_FALSE(blocks.has_value());
        EXPECT_THAT(blocks.error(), HasSubstr("строка 2 "));
        EXPECT_THAT(blocks.error(), HasSubstr("65536"));
        EXPECT_EQ(log.messages().back(), "[DEBUG] Парсинг завершен. Обработано строк: 1");
    }
}

// The cases come in pairs on either side of the bound. With LF, 65535 + 1 = 65536 fits and 65536 +
// 1 does not; with CR LF, 65534 + 2 fits and 65535 + 2 does not. A last line is measured as if an
// LF followed it, so 65536 bytes without any line end are already too many, and a CR at its end
// uses up one byte.
INSTANTIATE_TEST_SUITE_P(Cases, ReaderLineBound,
                         ::testing::Values(BoundCase{"Lf65535", 65535, "\n", true},
                                           BoundCase{"Lf65536", 65536, "\n", false},
                                           BoundCase{"CrLf65534", 65534, "\r\n", true},
                                           BoundCase{"CrLf65535", 65535, "\r\n", false},
                                           BoundCase{"LastLine65535", 65535, "", true},
                                           BoundCase{"LastLine65536", 65536, "", false},
                                           BoundCase{"LastLineWithCr65535", 65534, "\r", true},
                                           BoundCase{"LastLineWithCr65536", 65535, "\r", false}),
                         [](const auto& info) { return info.param.Name; });

TEST(ReaderCallback, AFaultyTextHandsOutNoBlockAtAll) {
    const LogCapture log;
    const std::string good = "МЕНЮ А\nКОНЕЦ\n# верно\n";
    for (const std::string& bad : {good + "ПУНКТ \xD0\n", good + longLine(70000) + "\n"}) {
        bool called = false;
        const auto read = readDSLText(bad + good, [&](const BlockView&) {
            called = true;
            return true;
        });
        ASSERT_FALSE(read.has_value());
        EXPECT_FALSE(called);
        // Reading by callback and reading into a list must give the same error, word for word.
        // This also logs a second reading, so the last message checked below comes from
        // parseDSLText.
        EXPECT_EQ(read.error(), parseDSLText(bad + good).error());
        EXPECT_THAT(read.error(), HasSubstr("строка 4 "));
        EXPECT_EQ(log.messages().back(), "[DEBUG] Парсинг завершен. Обработано строк: 3");
    }
}

TEST(ReaderCallback, StopsWhenTheCallbackSaysSo) {
    const LogCapture log;
    std::vector<std::string> types;
    const auto read = readDSLText("МЕНЮ А\nКОНЕЦ\nРОЛЬ Б\nКОНЕЦ\nМЕНЮ В\nКОНЕЦ\n# хвост\n",
                                  [&](const BlockView& block) {
                                      types.emplace_back(block.Type);
                                      // True after the first block (1 < 2) and false after the
                                      // second (2 < 2), which ends the reading there.
                                      return types.size() < 2;
                                  });
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->Stopped);
    // The block whose callback returned false counts as handed out, so the result is 2 and not 1.
    // The third block and the trailing comment are never passed on.
    EXPECT_EQ(read->Blocks, 2);
    EXPECT_THAT(types, ElementsAre("МЕНЮ", "РОЛЬ"));
}

// The first faulty line as a plain reading line by line finds it: its number from 1, and whether
// it is too long (else: not UTF-8). None when every line reads.
std::optional<std::pair<std::int64_t, bool>> firstFaultyLine(std::string_view text) {
    std::int64_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t lineFeed = text.find('\n');
        // Without an LF, find returns npos and substr takes all that is left. The LF is cut off
        // before the line is measured, but a CR stays and counts.
        std::string_view line = text.substr(0, lineFeed);
        text = lineFeed == std::string_view::npos ? std::string_view() : text.substr(lineFeed + 1);
        // Length is tested before encoding, so a line with both faults is reported as too long.
        // The caller's last two faults, a long line with 0xFF at its end or 0xC0 0x80 at its
        // start, depend on this order.
        if (line.size() > maxLineBytes) {
            return std::pair(number, true);
        }
        if (!isValidUtf8(line)) {
            return std::pair(number, false);
        }
    }
    return std::nullopt;
}

// The check made before reading (over windows of the bound, not line by line) finds the same
// first faulty line as a plain reading of each line, wherever it falls among the windows.
TEST(ReaderCheck, FindsTheFirstFaultyLineLikeAPlainLineByLineReading) {
    const LogCapture log;
    // Good lines of very different lengths, two of them filling the bound exactly, so the fault
    // that follows starts at a different offset for each lead.
    const std::vector<std::string> lines = {longLine(65535), longLine(65534) + "\r", "ПУНКТ",
                                            longLine(40000), ""};
    const std::vector<std::string> faults = {longLine(65536), longLine(65535) + "\r",
                                             "ПУНКТ \xE2\x82", longLine(70000) + "\xFF",
                                             "\xC0\x80" + longLine(65536)};
    for (std::size_t lead = 0; lead < 6; ++lead) {
        for (const std::string& fault : faults) {
            std::string text;
            for (std::size_t i = 0; i < lead; ++i) {
                text += lines[(i * 3 + lead) % lines.size()] + "\n";
            }
            // A second faulty line always follows, so a check that finds some fault but not the
            // first one gives the wrong number.
            text += fault + "\n" + "КОНЕЦ \xFF\n";
            const auto expected = firstFaultyLine(text);
            const auto problem = findReadProblem(text);
            ASSERT_TRUE(expected.has_value());
            ASSERT_TRUE(problem.has_value());
            // LinesBefore counts the good lines ahead of the fault, while firstFaultyLine numbers
            // from 1.
            EXPECT_EQ(problem->LinesBefore + 1, expected->first) << lead;
            EXPECT_THAT(problem->Text, HasSubstr(expected->second ? "65536" : "UTF-8")) << lead;
            EXPECT_EQ(problem->Text, parseDSLText(text).error());
        }
        std::string fine;
        for (std::size_t i = 0; i < lead; ++i) {
            fine += lines[i % lines.size()] + "\n";
        }
        // The opposite check: with good lines only, ending in the longest last line allowed
        // without an LF, no problem may be reported.
        EXPECT_FALSE(findReadProblem(fine + longLine(65535)).has_value()) << lead;
    }
}

}  // namespace
}  // namespace zolm::dsl

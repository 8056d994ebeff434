#include "dsl/reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "test_support.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zolm::dsl {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using namespace zolm::dsl::fixtures;

struct ReadCase {
    std::string Name;
    std::string Text;
    std::vector<Block> Expected;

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
    {"TwoBlankLinesBetweenBlocks",
     "МЕНЮ\nКОНЕЦ\n\n\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "", ""), record(2, "МЕНЮ", "", "\n", "")}},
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
     {record(1, "ДОКУМЕНТ", "Имя # примечание", "", "ПОЛЕ а # б\n")}},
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
    {"ByteOrderMarkMakesNoComment",
     "\uFEFF# заметка\nМЕНЮ\nКОНЕЦ\n",
     {record(1, "МЕНЮ", "", "\uFEFF# заметка", "")}},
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
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    EXPECT_EQ(*blocks, GetParam().Expected);
}

TEST_P(ReaderCases, CrLfReadsLikeLf) {
    const LogCapture log;
    const auto blocks = parseDSLText(withCrLf(GetParam().Text));
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    EXPECT_EQ(*blocks, GetParam().Expected);
}

TEST_P(ReaderCases, FileReadsLikeText) {
    const LogCapture log;
    const TempFolder folder;
    writeFile(folder / "main.zolm", GetParam().Text);
    const auto blocks = parseDSL(folder / "main.zolm");
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    EXPECT_EQ(*blocks, GetParam().Expected);
}

// The reading without a list hands out the same blocks, one by one, for either line end.
TEST_P(ReaderCases, HandsOutTheSameBlocksOneByOne) {
    const LogCapture log;
    for (const std::string& text : {GetParam().Text, withCrLf(GetParam().Text)}) {
        std::vector<Block> handed;
        const auto read = readDSLText(text, [&](const BlockView& block) {
            handed.push_back(blockOf(block));
            return true;
        });
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->Blocks, static_cast<std::int64_t>(handed.size()));
        EXPECT_FALSE(read->Stopped);
        EXPECT_EQ(handed, GetParam().Expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderCases, ::testing::ValuesIn(readCases),
                         [](const auto& info) { return info.param.Name; });

TEST(ReaderLineEnds, OnlyACarriageReturnAtTheLineEndIsDropped) {
    const LogCapture log;
    const auto blocks = parseDSLText("ДОКУМЕНТ\rX\r\nа\rб\r\nв\r\r\nКОНЕЦ\r");
    ASSERT_TRUE(blocks.has_value());
    // Inside a line a CR is an ordinary character, and white space between words.
    EXPECT_THAT(*blocks, ElementsAre(record(1, "ДОКУМЕНТ", "X", "", "а\rб\nв\r\n")));
}

TEST(ReaderLog, LogsTheFileAndTheLineCount) {
    const LogCapture log;
    const TempFolder folder;
    writeFile(folder / "main.zolm", "# a\r\nМЕНЮ\nКОНЕЦ\n\n");
    ASSERT_TRUE(parseDSL(folder / "main.zolm").has_value());
    EXPECT_THAT(log.messages(),
                ElementsAre("[DEBUG] Открытие файла: " + (folder / "main.zolm").string(),
                            "[DEBUG] Парсинг завершен. Обработано строк: 4"));
}

TEST(ReaderLog, EmptyFileGivesNoRecordsAndZeroLines) {
    const LogCapture log;
    const TempFolder folder;
    writeFile(folder / "main.zolm", "");
    const auto blocks = parseDSL(folder / "main.zolm");
    ASSERT_TRUE(blocks.has_value());
    EXPECT_TRUE(blocks->empty());
    EXPECT_EQ(log.messages().back(), "[DEBUG] Парсинг завершен. Обработано строк: 0");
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

TEST(ReaderErrors, MissingFileGivesTheSystemTextAndOneLogLine) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder.path() / platform::pathFromText("нет.zolm");
    const auto blocks = parseDSL(path);
    ASSERT_FALSE(blocks.has_value());
#if defined(_WIN32)
    EXPECT_EQ(blocks.error(),
              platform::errorText("open", platform::pathText(path),
                                  {ERROR_FILE_NOT_FOUND, platform::ErrorKind::Missing}));
#else
    EXPECT_EQ(blocks.error(), "open " + path.string() + ": No such file or directory");
#endif
    EXPECT_THAT(log.messages(), ElementsAre("[DEBUG] Открытие файла: " + path.string()));
}

TEST(ReaderErrors, FolderInsteadOfAFileFailsOnReading) {
    const LogCapture log;
    const TempFolder folder;
    const auto blocks = parseDSL(folder.path());
    ASSERT_FALSE(blocks.has_value());
#if defined(_WIN32)
    // Windows refuses to open a folder as a file at all.
    EXPECT_EQ(blocks.error(),
              platform::errorText("open", platform::pathText(folder.path()),
                                  {ERROR_ACCESS_DENIED, platform::ErrorKind::Denied}));
    EXPECT_EQ(log.messages().size(), 1u);
#else
    EXPECT_EQ(blocks.error(), "read " + folder.path().string() + ": Is a directory");
    EXPECT_EQ(log.messages().size(), 2u);
#endif
}

TEST(ReaderErrors, InvalidUtf8NamesTheFirstBadLine) {
    const LogCapture log;
    const TempFolder folder;
    const std::string text = "# верно\nМЕНЮ\nПУНКТ \xD0\nКОНЕЦ \xFF\n";
    writeFile(folder / "main.zolm", text);
    const auto blocks = parseDSL(folder / "main.zolm");
    ASSERT_FALSE(blocks.has_value());
    EXPECT_THAT(blocks.error(), HasSubstr("строка 3 "));
    EXPECT_THAT(blocks.error(), HasSubstr("UTF-8"));
    EXPECT_EQ(log.messages().back(), "[DEBUG] Парсинг завершен. Обработано строк: 2");
    EXPECT_EQ(readFile(folder / "main.zolm"), text);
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
    std::size_t Length;
    std::string LineEnd;
    bool Read;

    friend void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.Name; }
};

class ReaderLineBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ReaderLineBound, LineFitsWithItsLineEndIn65536Bytes) {
    const BoundCase& c = GetParam();
    const std::string text = "# перед\n" + longLine(c.Length) + c.LineEnd;
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "text");
        const LogCapture log;
        const TempFolder folder;
        writeFile(folder / "main.zolm", text);
        const auto blocks = fromFile ? parseDSL(folder / "main.zolm") : parseDSLText(text);
        if (c.Read) {
            ASSERT_TRUE(blocks.has_value()) << blocks.error();
            EXPECT_THAT(*blocks, ElementsAre(trailing(1, "# перед\n" + longLine(c.Length))));
        } else {
            ASSERT_FALSE(blocks.has_value());
            EXPECT_THAT(blocks.error(), HasSubstr("строка 2 "));
            EXPECT_THAT(blocks.error(), HasSubstr("65536"));
            EXPECT_EQ(log.messages().back(), "[DEBUG] Парсинг завершен. Обработано строк: 1");
        }
    }
}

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
                                      return types.size() < 2;
                                  });
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->Stopped);
    EXPECT_EQ(read->Blocks, 2);
    EXPECT_THAT(types, ElementsAre("МЕНЮ", "РОЛЬ"));
}

// The check made before reading finds the same first fault as the line-by-line reading of a
// file, wherever the faulty line falls among the windows of the check.
TEST(ReaderCheck, FindsTheFirstFaultyLineLikeTheLineByLineReading) {
    const LogCapture log;
    const TempFolder folder;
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
            text += fault + "\n" + "КОНЕЦ \xFF\n";
            writeFile(folder / "main.zolm", text);
            const auto fromFile = parseDSL(folder / "main.zolm");
            const auto problem = findReadProblem(text);
            ASSERT_FALSE(fromFile.has_value());
            ASSERT_TRUE(problem.has_value());
            EXPECT_EQ(problem->Text, fromFile.error()) << lead;
            EXPECT_EQ(problem->LinesBefore, static_cast<std::int64_t>(lead));
        }
        std::string fine;
        for (std::size_t i = 0; i < lead; ++i) {
            fine += lines[i % lines.size()] + "\n";
        }
        EXPECT_FALSE(findReadProblem(fine + longLine(65535)).has_value()) << lead;
    }
}

// The file is read in chunks; lines that cross from one chunk into the next, long ones
// included, are read whole.
TEST(ReaderChunks, LinesAcrossChunkBoundariesAreReadWhole) {
    const LogCapture log;
    const TempFolder folder;
    std::string text = "ДОКУМЕНТ Большой\n";
    std::string content;
    for (int i = 0; text.size() + content.size() < (std::size_t{3} << 20); ++i) {
        const std::string line = i % 7 == 0 ? longLine(60000 + static_cast<std::size_t>(i))
                                            : "ПОЛЕ п" + std::to_string(i);
        content += line + "\n";
    }
    text += withCrLf(content) + "КОНЕЦ\n";
    writeFile(folder / "main.zolm", text);
    const auto blocks = parseDSL(folder / "main.zolm");
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    ASSERT_EQ(blocks->size(), 1u);
    EXPECT_EQ(blocks->front().Content, content);
    EXPECT_EQ(*blocks, *parseDSLText(text));
}

// Blocks that stand across a chunk boundary, with LF line ends, whose texts the reader points
// at in its buffer until the buffer moves.
TEST(ReaderChunks, BlocksAcrossChunkBoundariesAreHandedOutWhole) {
    const LogCapture log;
    const TempFolder folder;
    std::string text;
    for (int i = 0; text.size() < (std::size_t{3} << 20); ++i) {
        text +=
            "# блок " + std::to_string(i) + "\n\n# ещё\nДОКУМЕНТ Д" + std::to_string(i) + "  имя\n";
        for (int line = 0; line < i % 50; ++line) {
            text += "    ПОЛЕ п" + std::to_string(line) + " " + longLine(i % 300) + "\n";
        }
        text += "КОНЕЦ\n";
    }
    text += "# хвост\n";
    writeFile(folder / "main.zolm", text);
    const auto blocks = parseDSL(folder / "main.zolm");
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    const auto expected = parseDSLText(text);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(*blocks, *expected);
    std::string seventh;
    for (int line = 0; line < 7; ++line) {
        seventh += "    ПОЛЕ п" + std::to_string(line) + " " + longLine(7) + "\n";
    }
    EXPECT_EQ((*blocks)[7], record(8, "ДОКУМЕНТ", "Д7 имя", "# блок 7\n\n# ещё", seventh));
}

}  // namespace
}  // namespace zolm::dsl

// The save guard: each rule, each change it allows, and the lists of the reported data loss. Every
// case is also written and read back, so a verdict that disagrees with what the file really
// loads as fails here too.
#include "dsl/save_check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dsl/file_read.hpp"
#include "dsl/reader.hpp"
#include "support/load_back.hpp"
#include "test_support.hpp"

namespace zolm::dsl {
namespace {

using namespace zolm::dsl::fixtures;

// What a refusal must report. Index is the zero-based position in the list, and Reason is compared
// in full, so a change to the guard's wording must be repeated here.
struct Expected {
    std::size_t Index;
    // Counted from one within the block's Content. It stays empty when the fault lies in the type,
    // the name, the header or the comments; a faulty comment line is numbered inside Reason
    // instead.
    std::optional<std::int64_t> Line;
    std::string Reason;
};

// One list with the verdict it must get. Both suites share this type, so a single test body can
// check the guard in both directions.
struct CheckCase {
    std::string Label;
    std::vector<Block> Blocks;
    std::optional<Expected> Problem;  // none: the list is saved

    // GoogleTest finds this friend through the argument's type and prints the label alone, which
    // keeps the 65535-byte strings of some cases out of the test listing.
    friend void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.Label; }
};

// Content comes before comments here, the reverse of record(), because most cases need only
// content. Every block gets ID 1, so lists built with it hold duplicate IDs, and a problem is told
// apart by its Index.
Block block(std::string type, std::string name, std::string content, std::string comments = "") {
    return record(1, std::move(type), std::move(name), std::move(comments), std::move(content));
}

// With the default one-byte character the count is also the length in bytes, which the cases
// around the 65535-byte bound depend on.
std::string repeated(std::size_t count, char c = 'x') {
    return std::string(count, c);
}

const std::string lineEnd = "\n";

// Lists that must pass although the file may not repeat them byte for byte: indentation is redone,
// comment lines gain "# ", carriage returns at their ends go, and white space in names shrinks to
// single spaces. Such changes count as faithful. Nesting is counted by depth alone, so КОНЕЦ_РОЛИ
// may close ЛОГИКА, and only a line's exact first word counts: "КОНЕЦ;", "конец" and "ПОЛЕ КОНЕЦ"
// close nothing.
std::vector<CheckCase> acceptedCases() {
    // The last case puts lines at exactly 65535 bytes as written, not as given. Content: 4 bytes
    // of indentation + 65531, its trailing spaces dropped, and inside ЛОГИКА 8 + 65527. Header:
    // МЕНЮ takes 8 bytes in UTF-8, plus a space, plus 65526. Comments: the added "# " + 65533, or
    // "#" + 65534 with the final carriage returns dropped. Template lines are kept as they are, so
    // a carriage return counts: 65534 + 1.
    return {
        {"EmptyList", {}, std::nullopt},
        {"NestedConstructs",
         {block("ДОКУМЕНТ", "Заказ", "ЛОГИКА\nПРИ СОЗДАНИИ\nПОЛЕ а\nКОНЕЦ\nКОНЕЦ\n")},
         std::nullopt},
        {"AnyCloserClosesAnyConstruct",
         {block("РОЛЬ", "Админ", "ПОПЫТКА\nx\nКОНЕЦ\nЛОГИКА\nКОНЕЦ_РОЛИ\n")},
         std::nullopt},
        {"ContentIsReindented",
         {block("ПРОЦЕДУРА", "А", "\t\tЛОГИКА\n ЕСЛИ x\n\t\tВЫЗВАТЬ Б()\n  КОНЕЦ\nКОНЕЦ   \n\n\n")},
         std::nullopt},
        {"CommentsGainTheirMarkAndLoseCarriageReturnsAtLineEnds",
         {block("МЕНЮ", "", "", "свободный текст\r\n  # уже комментарий\r\n\r\n\t"),
          block("МЕНЮ", "Второе", "", "# с\rвнутри"), block("МЕНЮ", "Третье", "", "\r\r")},
         std::nullopt},
        {"NameWhiteSpaceBecomesSingleSpaces",
         {block("ДОКУМЕНТ", "  Счёт \t покупателя\r", ""),
          block("ДОКУМЕНТ", "А\rБ\u2028В\u00A0Г\vД", ""), block("НАСТРОЙКИ", "   ", "")},
         std::nullopt},
        {"NewObjectAfterTheTrailingComments",
         {block("КОЛЛЕКЦИЯ", "Контрагенты", "ПОЛЕ Имя СТРОКА\n"), trailing(2, "# хвост файла\n"),
          block("ДОКУМЕНТ", "НовыйОбъект", "", "# --- Новый объект ---")},
         std::nullopt},
        {"TrailingCommentsWithWhiteSpaceOnlyNameAndContent",
         {block("МЕНЮ", "", ""), record(2, "EOF_COMMENTS", " \t", "# конец", "\n\n  \n")},
         std::nullopt},
        {"CarriageReturnsInContent",
         {block("ДОКУМЕНТ", "Д", "ЛОГИКА\r\nПОЛЕ а\rКОНЕЦ\r\nКОНЕЦ\r\n")},
         std::nullopt},
        {"TemplateMarkupAsItStands",
         {block("ШАБЛОН", "Печать", "<html>\r\n  <body>{Номер}</body>\r\n</html>\r\n\r\n")},
         std::nullopt},
        {"TemplateWithABalancedConstruct",
         {block("ШАБЛОН", "Печать", "<p>\n  ЕСЛИ {Оплачен}\n  <b>да</b>\n  КОНЕЦ\n</p>\n")},
         std::nullopt},
        {"WordsThatOnlyLookLikeKeywords",
         {block("ДОКУМЕНТ", "Д",
                "ДОКУМЕНТ Вложенный\n# КОНЕЦ\n#КОНЕЦ\nКОНЕЦ;\nконец\nОТЧЕТ\nКОНЕЦ\u200B\n"
                "ПОЛЕ КОНЕЦ\n")},
         std::nullopt},
        {"NestedOpenerAsType",
         {block("ЕСЛИ", "Условие", "x\n"), block("API_ЭНДПОИНТ", "", "")},
         std::nullopt},
        {"LinesJustWithinTheBound",
         {block("ДОКУМЕНТ", "",
                "    " + repeated(65531) + "   \n" + "ЛОГИКА\n" + repeated(65527) + "\nКОНЕЦ\n"),
          block("ШАБЛОН", "", repeated(65534) + "\r\n" + repeated(65535) + "\n"),
          block("МЕНЮ", repeated(65526), "", repeated(65533) + "\n#" + repeated(65534) + "\r\r"),
          trailing(4, repeated(65533))},
         std::nullopt},
    };
}

std::vector<CheckCase> refusedCases() {
    // The cases over the bound come to 65536 bytes, one too many: a header of 8 + 1 + 65527, a
    // comment line of "# " + 65534, a content line at depth two of 8 + 65528, and a template line
    // of 65535 plus its carriage return. If the indentation or the comment mark changes its width,
    // these numbers and those of the accepted cases must move together.
    return {
        {"OpenerWithoutItsCloserSwallowsTheFollowingBlocks",
         {block("ПРОЦЕДУРА", "А", "ЛОГИКА\n    ЕСЛИ x > 1\n        ВЫЗВАТЬ Б()\nКОНЕЦ\n"),
          block("КОЛЛЕКЦИЯ", "Контрагенты", "ПОЛЕ Имя СТРОКА\n"),
          block("ДОКУМЕНТ", "Заказ", "ПОЛЕ Номер СТРОКА\n")},
         Expected{0, 1, "ЛОГИКА без закрывающего слова КОНЕЦ"}},
        {"OutermostOpenConstructIsNamed",
         {block("ДОКУМЕНТ", "Д", "ТАБЛИЧНАЯЧАСТЬ Т\nКОНЕЦ\nПОПЫТКА\nЛОГИКА\nЕСЛИ x\nКОНЕЦ\n")},
         Expected{0, 3, "ПОПЫТКА без закрывающего слова КОНЕЦ_ПОПЫТКИ"}},
        {"CloserAtTheBlocksOwnLevelEndsItEarly",
         {block("ДОКУМЕНТ", "Заказ", "ПОЛЕ а\nКОНЕЦ\nПОЛЕ б\n")},
         Expected{0, 2, "КОНЕЦ без открывающего слова"}},
        {"BlocksOwnCloserTypedIntoTheContent",
         {block("МЕНЮ", "", ""), block("РОЛЬ", "Админ", "ДОСТУП Все\n  КОНЕЦ_РОЛИ  \n")},
         Expected{1, 2, "КОНЕЦ_РОЛИ без открывающего слова"}},
        {"SurplusCloserAfterABalancedConstruct",
         {block("ДОКУМЕНТ", "Д", "ЛОГИКА\nКОНЕЦ\nКОНЕЦ_ПОПЫТКИ\nЕСЛИ\n")},
         Expected{0, 3, "КОНЕЦ_ПОПЫТКИ без открывающего слова"}},
        {"TemplateNestingIsCountedByTheReader",
         {block("ШАБЛОН", "Печать", "<p>\nЕСЛИ {Оплачен} то <b>да</b>\n</p>\n"),
          block("МЕНЮ", "", "")},
         Expected{0, 2, "ЕСЛИ без закрывающего слова КОНЕЦ"}},
        {"TemplateCloserAtItsOwnLevel",
         {block("ШАБЛОН", "Печать", "<p>\r\n  КОНЕЦ абзаца\r\n</p>\r\n")},
         Expected{0, 2, "КОНЕЦ без открывающего слова"}},
        {"UnknownType",
         {block("МЕНЮ", "", ""), block("ЗАПИСЬ", "Х", "")},
         Expected{1, std::nullopt, "неизвестный тип блока"}},
        {"TypeSpeltWithYeInsteadOfYo",
         {block("ОТЧЕТ", "Продажи", "")},
         Expected{0, std::nullopt, "неизвестный тип блока"}},
        {"TypeInLowerCase",
         {block("документ", "Д", "")},
         Expected{0, std::nullopt, "неизвестный тип блока"}},
        {"CloserAsType",
         {block("КОНЕЦ", "", "")},
         Expected{0, std::nullopt, "неизвестный тип блока"}},
        {"TypeWithWhiteSpaceAround",
         {block(" ДОКУМЕНТ", "Д", "")},
         Expected{0, std::nullopt, "неизвестный тип блока"}},
        {"TypeHoldingTwoWords",
         {block("ДОКУМЕНТ Заказ", "", "")},
         Expected{0, std::nullopt, "неизвестный тип блока"}},
        {"TypeHoldingALineBreak",
         {block("ДОКУМЕНТ\nКОНЕЦ", "", "")},
         Expected{0, std::nullopt, "неизвестный тип блока"}},
        {"TrailingCommentsTypeWithASpace",
         {block("EOF_COMMENTS ", "", "", "# x")},
         Expected{0, std::nullopt, "неизвестный тип блока"}},
        {"EmptyType",
         {block("", "Безымянный", "ПОЛЕ а\n")},
         Expected{0, std::nullopt, "тип блока не указан"}},
        {"LineBreakInTheName",
         {block("ДОКУМЕНТ", "Заказ\nКОНЕЦ", "")},
         Expected{0, std::nullopt, "в имени есть перевод строки"}},
        {"CarriageReturnAndLineFeedAtTheEndOfTheName",
         {block("ДОКУМЕНТ", "Заказ\r\n", "")},
         Expected{0, std::nullopt, "в имени есть перевод строки"}},
        {"NameOfTheTrailingComments",
         {block("МЕНЮ", "", ""), record(2, "EOF_COMMENTS", "хвост", "# c", "")},
         Expected{1, std::nullopt, "имя служебной записи EOF_COMMENTS не записывается в файл"}},
        {"ContentOfTheTrailingComments",
         {record(2, "EOF_COMMENTS", "", "", "ПОЛЕ а\n")},
         Expected{0, std::nullopt,
                  "содержимое служебной записи EOF_COMMENTS не записывается в файл"}},
        {"HeaderOverTheLineBound",
         {block("МЕНЮ", repeated(65527), "")},
         Expected{0, std::nullopt, "заголовок слишком длинный (больше 65535 байт)"}},
        {"CommentLineOverTheBoundWithItsMark",
         {block("МЕНЮ", "", "", "# a\n" + repeated(65534))},
         Expected{0, std::nullopt, "строка 2 комментариев слишком длинная (больше 65535 байт)"}},
        {"TrailingCommentLineOverTheBound",
         {trailing(1, "#" + repeated(65535))},
         Expected{0, std::nullopt, "строка 1 комментариев слишком длинная (больше 65535 байт)"}},
        {"ContentLineOverTheBoundOnlyWithItsIndentation",
         {block("ДОКУМЕНТ", "Д", "ЛОГИКА\n" + repeated(65528) + "\nКОНЕЦ\n")},
         Expected{0, 2, "слишком длинная строка (больше 65535 байт)"}},
        {"TemplateLineOverTheBoundWithItsCarriageReturn",
         {block("ШАБЛОН", "Т", "<p>\n" + repeated(65535) + "\r\n</p>\n")},
         Expected{0, 2, "слишком длинная строка (больше 65535 байт)"}},
        {"TypeIsCheckedBeforeTheContent",
         {block("ЗАПИСЬ", "Х\nY", "КОНЕЦ\n")},
         Expected{0, std::nullopt, "неизвестный тип блока"}},
        {"FirstLineWithAProblemIsNamed",
         {block("ДОКУМЕНТ", "Д", "ПОЛЕ а\nКОНЕЦ\nЛОГИКА\n")},
         Expected{0, 2, "КОНЕЦ без открывающего слова"}},
    };
}

// GoogleTest builds a new fixture for each case, so the capture is in place before the body starts
// and covers both the check and the load back.
class FindSaveProblem : public ::testing::TestWithParam<CheckCase> {
protected:
    LogCapture log_;  // the reader warns about the broken files that the refused lists give
};

// Runs the guard first, compares its report field by field, then puts the same list through a real
// write and read.
TEST_P(FindSaveProblem, RefusesExactlyTheListsThatDoNotLoadBack) {
    const CheckCase& c = GetParam();
    const std::optional<SaveProblem> problem = findSaveProblem(c.Blocks);
    if (!c.Problem) {
        // The streamed message is evaluated only when the assertion fails, that is, only when
        // problem holds a value, so the dereference never meets an empty optional.
        EXPECT_EQ(problem, std::nullopt) << describeSaveProblem(*problem);
    } else {
        // A fatal assertion, because the comparison below dereferences problem.
        ASSERT_TRUE(problem.has_value());
        // ID, Type and Name are expected exactly as they stand in the list, line breaks and
        // overlong names included; shortening and escaping belong to describeSaveProblem.
        const Block& named = c.Blocks[c.Problem->Index];
        EXPECT_EQ(*problem, (SaveProblem{.Index = c.Problem->Index,
                                         .ID = named.ID,
                                         .Type = named.Type,
                                         .Name = named.Name,
                                         .Line = c.Problem->Line,
                                         .Reason = c.Problem->Reason}));
    }
    // Comparing the two booleans catches both kinds of disagreement: a refused list that would
    // have loaded back, and an accepted one that would not. A new rule in the guard therefore
    // needs a reader or writer behaviour that bears it out.
    EXPECT_EQ(support::loadsBackFaithfully(c.Blocks), !c.Problem.has_value())
        << "the guard's verdict differs from what the written file loads as";
}

// The label becomes part of the test's name, so it must be unique within its suite and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Accepted, FindSaveProblem, ::testing::ValuesIn(acceptedCases()),
                         [](const auto& info) { return info.param.Label; });
// A separate prefix keeps the refused cases selectable on their own with a test filter.
INSTANTIATE_TEST_SUITE_P(Refused, FindSaveProblem, ::testing::ValuesIn(refusedCases()),
                         [](const auto& info) { return info.param.Label; });

// Whatever the reader itself produced from a well-formed file must be savable again, or a user
// could open a configuration and be unable to store it.
TEST(FindSaveProblemOnFiles, AcceptsWhatTheReaderGaveForTheSampleConfiguration) {
    LogCapture log;
    const auto blocks = parseDSLText(*readFileBytes(ZOLM_EXAMPLE));
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    // Keeps the test from passing on a list that is empty or nearly so, for which the guard would
    // have little to check.
    ASSERT_GT(blocks->size(), 10u);
    EXPECT_EQ(findSaveProblem(*blocks), std::nullopt);
}

// The reader returns a value, not an error, for a file whose last block never closes, so it is the
// guard that stops such a block from being saved.
TEST(FindSaveProblemOnFiles, RefusesABlockThatTheReaderFoundUnclosedInsideAConstruct) {
    LogCapture log;
    const auto blocks = parseDSLText("МЕНЮ\nКОНЕЦ\nДОКУМЕНТ Д\nЛОГИКА\nПОЛЕ а\n");
    ASSERT_TRUE(blocks.has_value());
    ASSERT_EQ(blocks->size(), 2u);
    const auto problem = findSaveProblem(*blocks);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(describeSaveProblem(*problem),
              "Блок ДОКУМЕНТ «Д» (id 2), строка 1 содержимого: ЛОГИКА без закрывающего слова "
              "КОНЕЦ");
}

// A long list is checked as two halves at once: whichever half holds problems, the first of the
// list is named.
TEST(FindSaveProblemInALongList, NamesTheFirstProblemOfTheList) {
    // With 10000 blocks the middle falls between indexes 4999 and 5000, both of which have a case
    // of their own below.
    const std::size_t count = 10000;
    // Builds a new list for each case, so the faults of one case can't leak into the next. The
    // indexes may come in any order.
    const auto listWithProblemsAt = [count](std::vector<std::size_t> at) {
        std::vector<Block> blocks;
        for (std::size_t i = 0; i < count; ++i) {
            // The index in the name ties the reported Name to the reported Index, so a position
            // counted from the start of a half would show.
            blocks.push_back(block("ДОКУМЕНТ", "Д" + std::to_string(i), "ПОЛЕ а\n"));
        }
        for (const std::size_t index : at) {
            // An opener without a closer is enough to make the block unsavable.
            blocks[index].Content = "ЛОГИКА\n";
        }
        return blocks;
    };
    // Named is the smallest index in At, or nothing when At is empty. {7000, 2} has a fault in
    // each half and expects 2, even if the second half finishes first; {6000, 8000} has both in
    // the second half and expects 6000.
    const struct {
        std::vector<std::size_t> At;
        std::optional<std::size_t> Named;
    } cases[] = {
        {{}, std::nullopt}, {{3}, 3},       {{9998}, 9998},       {{4999}, 4999},
        {{5000}, 5000},     {{7000, 2}, 2}, {{6000, 8000}, 6000},
    };
    for (const auto& c : cases) {
        const auto problem = findSaveProblem(listWithProblemsAt(c.At));
        // Once both sides agree on whether there is a problem, problem being set also means that
        // Named can be dereferenced.
        ASSERT_EQ(problem.has_value(), c.Named.has_value());
        if (problem) {
            EXPECT_EQ(problem->Index, *c.Named);
            EXPECT_EQ(problem->Name, "Д" + std::to_string(*c.Named));
            EXPECT_EQ(problem->Reason, "ЛОГИКА без закрывающего слова КОНЕЦ");
        }
    }
}

// The text must fit on one line whatever the block holds, so control characters are written as
// escapes and a long name is cut.
TEST(DescribeSaveProblem, NamesTheBlockItsLineAndTheReasonOnOneLine) {
    // Parts without a value vanish together with their punctuation: no type, no guillemets for an
    // empty name, no line part without Line. Names are cut after 60 characters, not bytes: sixty x
    // stay whole, while Ё plus sixty x, 61 characters, becomes Ё, 59 x and an ellipsis. As Ё takes
    // two bytes, a count in bytes would keep fewer.
    const struct {
        SaveProblem Problem;
        std::string Text;
    } cases[] = {
        {{.Index = 0,
          .ID = 1,
          .Type = "ПРОЦЕДУРА",
          .Name = "А",
          .Line = 1,
          .Reason = "ЛОГИКА без закрывающего слова КОНЕЦ"},
         "Блок ПРОЦЕДУРА «А» (id 1), строка 1 содержимого: ЛОГИКА без закрывающего слова КОНЕЦ"},
        {{.Index = 3, .ID = -7, .Type = "МЕНЮ", .Name = "", .Line = std::nullopt, .Reason = "r"},
         "Блок МЕНЮ (id -7): r"},
        {{.Index = 0, .ID = 0, .Type = "", .Name = "Х", .Line = std::nullopt, .Reason = "r"},
         "Блок «Х» (id 0): r"},
        {{.Index = 0, .ID = 0, .Type = "", .Name = "", .Line = std::nullopt, .Reason = "r"},
         "Блок (id 0): r"},
        {{.Index = 0,
          .ID = 2,
          .Type = "ДОКУМЕНТ\nКОНЕЦ",
          .Name = "А\r\nБ\tВ\x01\x7F",
          .Line = 3,
          .Reason = "r"},
         "Блок ДОКУМЕНТ\\nКОНЕЦ «А\\r\\nБ\\tВ\\x01\\x7F» (id 2), строка 3 содержимого: r"},
        {{.Index = 0, .ID = 2, .Type = "МЕНЮ", .Name = repeated(60), .Line = {}, .Reason = "r"},
         "Блок МЕНЮ «" + repeated(60) + "» (id 2): r"},
        {{.Index = 0,
          .ID = 2,
          .Type = "МЕНЮ",
          .Name = "Ё" + repeated(60),
          .Line = {},
          .Reason = "r"},
         "Блок МЕНЮ «Ё" + repeated(59) + "…» (id 2): r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describeSaveProblem(c.Problem), c.Text);
    }
}

}  // namespace
}  // namespace zolm::dsl

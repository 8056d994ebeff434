#include "dsl/keywords.hpp"

#include <gtest/gtest.h>

#include "dsl/text.hpp"

#include <string>
#include <vector>

namespace zolm::dsl {
namespace {

const std::vector<std::string> rootOpeners = {
    "РОЛЬ", "ПОЛЬЗОВАТЕЛЬ", "НАСТРОЙКИ", "КОЛЛЕКЦИЯ",  "ДОКУМЕНТ", "ЖУРНАЛ", "ПЛАН_СЧЕТОВ",
    "API",  "СХЕМА_ДАННЫХ", "ПРОЦЕДУРА", "РАСПИСАНИЕ", "ОТЧЁТ",    "МЕНЮ",   "ШАБЛОН"};
const std::vector<std::string> nestedOpeners = {
    "ТАБЛИЧНАЯЧАСТЬ", "ЛОГИКА", "ПРИ", "ЕСЛИ", "ПОПЫТКА", "ЦИКЛ", "ГРУППА", "API_ЭНДПОИНТ"};
const std::vector<std::string> closers = {"КОНЕЦ",           "КОНЕЦ_РОЛИ",    "КОНЕЦ_ПОЛЬЗОВАТЕЛЯ",
                                          "КОНЕЦ_ЭНДПОИНТА", "КОНЕЦ_ПОПЫТКИ", "КОНЕЦ_РАСПИСАНИЯ"};

TEST(KeywordSets, EveryWordIsInExactlyItsOwnSet) {
    const struct {
        const std::vector<std::string>& Words;
        KeywordKind Kind;
    } sets[] = {{rootOpeners, KeywordKind::RootOpener},
                {nestedOpeners, KeywordKind::NestedOpener},
                {closers, KeywordKind::Closer}};
    for (const auto& set : sets) {
        for (const std::string& word : set.Words) {
            SCOPED_TRACE(word);
            EXPECT_EQ(classifyKeyword(word), set.Kind);
            EXPECT_EQ(isRootOpener(word), set.Kind == KeywordKind::RootOpener);
            EXPECT_EQ(isNestedOpener(word), set.Kind == KeywordKind::NestedOpener);
            EXPECT_EQ(isCloser(word), set.Kind == KeywordKind::Closer);
        }
    }
}

TEST(KeywordSets, NearMissesAreNoKeywords) {
    for (const std::string word :
         {"ОТЧЕТ", "КОНЕЦ;", "конец", "Конец", "КОНЕЦ\u200B", "\uFEFFКОНЕЦ", "ТАБЛИЧНАЯ_ЧАСТЬ",
          "api", "API_", "КОНЕЦ_", "", "КОНЕ", "КОНЕЦЦ", "ПОЛЕ", "КОНЕЦ_ПОЛЬЗОВАТЕЛЯX"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(classifyKeyword(word), KeywordKind::None);
    }
}

// The first word of a line classified in place agrees with finding the word and classifying it,
// for every keyword followed by every kind of end, and for words that are nearly keywords.
TEST(ClassifyFirstWord, AgreesWithTheWholeFirstWord) {
    std::vector<std::string> starts = {"ОТЧЕТ",   "КОНЕЦ;",      "конец",  "КОНЕ", "ПОЛЕ",
                                       "КОЛОНКА", "ПР",          "П",      "AP",   "A",
                                       "Строка",  "\uFEFFКОНЕЦ", "КОНЕЦ_", "API_", "ЕСЛИЕСЛИ"};
    for (const auto* set : {&rootOpeners, &nestedOpeners, &closers}) {
        starts.insert(starts.end(), set->begin(), set->end());
    }
    const std::vector<std::string> ends = {"",        " имя",   "\tимя", "\u00A0x", "\u3000",
                                           "\u200Bx", ";",      "_РОЛИ", "Ж",       "\r",
                                           "x y",     "\u2028", "\xE2",  "ЦИКЛ"};
    for (const std::string& start : starts) {
        for (const std::string& end : ends) {
            const std::string text = start + end;
            EXPECT_EQ(classifyFirstWord(text), classifyKeyword(firstWord(text))) << text;
        }
    }
}

TEST(GetCloserForType, FollowsTheTableOnTheWholeType) {
    const struct {
        std::string Type;
        std::string Closer;
    } cases[] = {{"РОЛЬ", "КОНЕЦ_РОЛИ"},
                 {"ПОЛЬЗОВАТЕЛЬ", "КОНЕЦ_ПОЛЬЗОВАТЕЛЯ"},
                 {"РАСПИСАНИЕ", "КОНЕЦ_РАСПИСАНИЯ"},
                 {"API_ЭНДПОИНТ", "КОНЕЦ_ЭНДПОИНТА"},
                 {"ПОПЫТКА", "КОНЕЦ_ПОПЫТКИ"},
                 {"ДОКУМЕНТ", "КОНЕЦ"},
                 {"ШАБЛОН", "КОНЕЦ"},
                 {"ЕСЛИ", "КОНЕЦ"},
                 {"API", "КОНЕЦ"},
                 {"", "КОНЕЦ"},
                 {"РОЛЬ ", "КОНЕЦ"},
                 {"роль", "КОНЕЦ"}};
    for (const auto& c : cases) {
        EXPECT_EQ(getCloserForType(c.Type), c.Closer) << c.Type;
    }
}

}  // namespace
}  // namespace zolm::dsl

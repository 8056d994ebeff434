/*
 * Checks keyword classification, the choice of closing words and white space recognition from two
 * sides. The word lists written out here drive the table tests, which call the engine's functions
 * directly. The LanguageFile fixture then loads a JSON file once for its whole suite and holds
 * both those lists and the engine's answers against it. A changed keyword therefore has to change
 * in the engine, in the JSON file and in the lists here, or one of the comparisons fails.
 */
#include "dsl/keywords.hpp"

#include <gtest/gtest.h>

#include "dsl/text.hpp"
#include "utf8_encoding.hpp"

#include <boost/json.hpp>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zolm::dsl {
namespace {

// Order counts here and in the two lists below: the comparison with the language file is vector
// equality, so a swapped or repeated word fails it.
const std::vector<std::string> rootOpeners = {
    "РОЛЬ", "ПОЛЬЗОВАТЕЛЬ", "НАСТРОЙКИ", "КОЛЛЕКЦИЯ",  "ДОКУМЕНТ", "ЖУРНАЛ", "ПЛАН_СЧЕТОВ",
    "API",  "СХЕМА_ДАННЫХ", "ПРОЦЕДУРА", "РАСПИСАНИЕ", "ОТЧЁТ",    "МЕНЮ",   "ШАБЛОН"};
const std::vector<std::string> nestedOpeners = {
    "ТАБЛИЧНАЯЧАСТЬ", "ЛОГИКА", "ПРИ", "ЕСЛИ", "ПОПЫТКА", "ЦИКЛ", "ГРУППА", "API_ЭНДПОИНТ"};
const std::vector<std::string> closers = {"КОНЕЦ",           "КОНЕЦ_РОЛИ",    "КОНЕЦ_ПОЛЬЗОВАТЕЛЯ",
                                          "КОНЕЦ_ЭНДПОИНТА", "КОНЕЦ_ПОПЫТКИ", "КОНЕЦ_РАСПИСАНИЯ"};

// The three predicates must agree with classifyKeyword, so exactly one of them holds for a
// keyword: ЛОГИКА gives NestedOpener, true from isNestedOpener and false from the other two.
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
    // Matching is exact to the byte: Е in place of Ё, lower case, a missing or doubled last
    // letter, or an invisible U+200B or U+FEFF stuck to the word all give None, and so does the
    // empty word.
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
    // Some ends separate the word and others extend it, at times into a different keyword: КОНЕЦ +
    // _РОЛИ must be classified as КОНЕЦ_РОЛИ, not as КОНЕЦ. The lone \xE2 is the first byte of a
    // three-byte UTF-8 sequence, so the text breaks off in the middle of a character.
    const std::vector<std::string> ends = {"",        " имя",   "\tимя", "\u00A0x", "\u3000",
                                           "\u200Bx", ";",      "_РОЛИ", "Ж",       "\r",
                                           "x y",     "\u2028", "\xE2",  "ЦИКЛ"};
    for (const std::string& start : starts) {
        for (const std::string& end : ends) {
            const std::string text = start + end;
            // This shows only that the two routes agree; which kind is right for a word is settled
            // by the KeywordSets tests.
            EXPECT_EQ(classifyFirstWord(text), classifyKeyword(firstWord(text))) << text;
        }
    }
}

// A prefix or a trimmed match is not enough: API gets the plain КОНЕЦ although API_ЭНДПОИНТ has
// its own closer, and "РОЛЬ " with a trailing space falls back to КОНЕЦ too.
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

// The engine's keyword sets, closing keywords and white space are those of the language file
// that the page reads too (web/script/language.js, checked against the file by tests/page).
class LanguageFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream file(ZOLM_LANGUAGE_FILE, std::ios::binary);
        ASSERT_TRUE(file) << ZOLM_LANGUAGE_FILE;
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        language = boost::json::parse(text).as_object();
    }

    // A missing key makes at() throw, so a renamed list fails the test instead of being compared
    // as empty.
    static std::vector<std::string> words(const char* key) {
        std::vector<std::string> list;
        for (const auto& word : language.at(key).as_array()) {
            list.emplace_back(word.as_string());
        }
        return list;
    }

    // Static because each test runs on a fresh fixture object, while SetUpTestSuite fills this
    // once before the first of them.
    static inline boost::json::object language;
};

TEST_F(LanguageFile, KeywordSetsAreItsWords) {
    EXPECT_EQ(words("rootOpeners"), rootOpeners);
    EXPECT_EQ(words("nestedOpeners"), nestedOpeners);
    EXPECT_EQ(words("closers"), closers);
}

TEST_F(LanguageFile, ClosingKeywordsAreItsTable) {
    const auto& table = language.at("closerOfType").as_object();
    for (const auto& entry : table) {
        EXPECT_EQ(getCloserForType(entry.key()), std::string_view(entry.value().as_string()))
            << entry.key();
    }
    // The loop above sees only types that have an entry. This half covers the openers without one,
    // so a special closer known to the engine alone is noticed as well.
    const std::string other(language.at("otherCloser").as_string());
    for (const auto* set : {&rootOpeners, &nestedOpeners}) {
        for (const std::string& type : *set) {
            if (!table.contains(type)) {
                EXPECT_EQ(getCloserForType(type), other) << type;
            }
        }
    }
}

// Every code point: white space to the engine exactly when the file lists it.
TEST_F(LanguageFile, WhiteSpaceIsItsList) {
    // One flag per code point, indexed by its value; the file's entries are hexadecimal strings,
    // so "3000" would set index 12288.
    std::vector<bool> listed(0x110000);
    for (const auto& code : language.at("whiteSpace").as_array()) {
        listed[std::stoul(std::string(code.as_string()), nullptr, 16)] = true;
    }
    for (char32_t code = 0; code < 0x110000; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) {
            continue;  // no UTF-8 form
        }
        const std::string text = fixtures::utf8(code);
        // The whole encoded character must count as white space, not just part of it: U+3000 takes
        // three bytes, so the expected length is 3. ASSERT stops at the first mismatch, where
        // EXPECT could report over a million.
        ASSERT_EQ(whiteSpaceLengthAt(text, 0) == text.size(), listed[code])
            << std::hex << static_cast<std::uint32_t>(code);
        // The same question asked from the end of the text, where the scan has to step back over
        // all bytes of the character.
        ASSERT_EQ(whiteSpaceLengthBefore(text, text.size()) == text.size(), listed[code])
            << std::hex << static_cast<std::uint32_t>(code);
    }
}

}  // namespace
}  // namespace zolm::dsl

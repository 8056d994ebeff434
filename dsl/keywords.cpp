#include "dsl/keywords.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zolm::dsl {
namespace {

struct Keyword {
    std::string_view Word;
    KeywordKind Kind;
};

using enum KeywordKind;

// rootOpeners, nestedOpeners and closers, each in its order of declaration.
constexpr std::array<Keyword, 28> declaredKeywords{{
    {"РОЛЬ", RootOpener},
    {"ПОЛЬЗОВАТЕЛЬ", RootOpener},
    {"НАСТРОЙКИ", RootOpener},
    {"КОЛЛЕКЦИЯ", RootOpener},
    {"ДОКУМЕНТ", RootOpener},
    {"ЖУРНАЛ", RootOpener},
    {"ПЛАН_СЧЕТОВ", RootOpener},
    {"API", RootOpener},
    {"СХЕМА_ДАННЫХ", RootOpener},
    {"ПРОЦЕДУРА", RootOpener},
    {"РАСПИСАНИЕ", RootOpener},
    {"ОТЧЁТ", RootOpener},
    {"МЕНЮ", RootOpener},
    {"ШАБЛОН", RootOpener},
    {"ТАБЛИЧНАЯЧАСТЬ", NestedOpener},
    {"ЛОГИКА", NestedOpener},
    {"ПРИ", NestedOpener},
    {"ЕСЛИ", NestedOpener},
    {"ПОПЫТКА", NestedOpener},
    {"ЦИКЛ", NestedOpener},
    {"ГРУППА", NestedOpener},
    {"API_ЭНДПОИНТ", NestedOpener},
    {"КОНЕЦ", Closer},
    {"КОНЕЦ_РОЛИ", Closer},
    {"КОНЕЦ_ПОЛЬЗОВАТЕЛЯ", Closer},
    {"КОНЕЦ_ЭНДПОИНТА", Closer},
    {"КОНЕЦ_ПОПЫТКИ", Closer},
    {"КОНЕЦ_РАСПИСАНИЯ", Closer},
}};

constexpr std::size_t longestKeyword = std::ranges::max(declaredKeywords, {}, [](const Keyword& k) {
                                           return k.Word.size();
                                       }).Word.size();

// The keywords ordered by byte length, and for every length the range of them that has it, so a
// lookup compares a word with at most the few keywords of its own length (four at most).
struct LengthIndex {
    std::array<Keyword, declaredKeywords.size()> ByLength{};
    std::array<std::size_t, longestKeyword + 2> Start{};
};

constexpr LengthIndex buildLengthIndex() {
    LengthIndex index;
    index.ByLength = declaredKeywords;
    std::ranges::sort(index.ByLength, {}, [](const Keyword& k) { return k.Word.size(); });
    std::size_t next = 0;
    for (std::size_t length = 0; length < index.Start.size(); ++length) {
        index.Start[length] = next;
        while (next < index.ByLength.size() && index.ByLength[next].Word.size() == length) {
            ++next;
        }
    }
    return index;
}

constexpr LengthIndex lengthIndex = buildLengthIndex();

}  // namespace

KeywordKind classifyKeyword(std::string_view word) {
    const std::size_t length = word.size();
    if (length > longestKeyword) {
        return None;
    }
    const std::size_t end = lengthIndex.Start[length + 1];
    for (std::size_t i = lengthIndex.Start[length]; i < end; ++i) {
        if (lengthIndex.ByLength[i].Word == word) {
            return lengthIndex.ByLength[i].Kind;
        }
    }
    return None;
}

bool isRootOpener(std::string_view word) {
    return classifyKeyword(word) == RootOpener;
}

bool isNestedOpener(std::string_view word) {
    return classifyKeyword(word) == NestedOpener;
}

bool isCloser(std::string_view word) {
    return classifyKeyword(word) == Closer;
}

std::string_view getCloserForType(std::string_view type) {
    if (type == "РОЛЬ") {
        return "КОНЕЦ_РОЛИ";
    }
    if (type == "ПОЛЬЗОВАТЕЛЬ") {
        return "КОНЕЦ_ПОЛЬЗОВАТЕЛЯ";
    }
    if (type == "РАСПИСАНИЕ") {
        return "КОНЕЦ_РАСПИСАНИЯ";
    }
    if (type == "API_ЭНДПОИНТ") {
        return "КОНЕЦ_ЭНДПОИНТА";
    }
    if (type == "ПОПЫТКА") {
        return "КОНЕЦ_ПОПЫТКИ";
    }
    return "КОНЕЦ";
}

}  // namespace zolm::dsl

#include "dsl/save_check.hpp"

#include <cstring>
#include <string_view>

#include "dsl/beside.hpp"
#include "dsl/keywords.hpp"
#include "dsl/reader.hpp"
#include "dsl/text.hpp"

namespace zolm::dsl {
namespace {

constexpr std::int64_t indentWidth = 4;
constexpr auto lineBound = static_cast<std::int64_t>(maxLineBytes);
constexpr std::string_view tooLong = "(больше 65535 байт)";
static_assert(maxLineBytes == 65535);

// A problem found inside one record: its reason, and its content line when there is one.
struct RecordProblem {
    std::string Reason;
    std::optional<std::int64_t> Line;
};

// Calls `onLine(line, number)` for every piece of `text` between LFs (n LFs give n + 1 lines,
// numbered from 1) until it returns a problem.
template <class OnLine>
std::optional<RecordProblem> forEachLine(std::string_view text, OnLine&& onLine) {
    std::int64_t number = 0;
    std::size_t start = 0;
    for (;;) {
        const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
        const std::size_t end =
            found == nullptr ? text.size() : static_cast<const char*>(found) - text.data();
        if (auto problem = onLine(text.substr(start, end - start), ++number)) {
            return problem;
        }
        if (found == nullptr) {
            return std::nullopt;
        }
        start = end + 1;
    }
}

// The comment lines as the writer puts them: trailing CRs dropped, "# " in front of a line that
// holds text but does not begin with "#". Comments of nothing but CRs give no line at all.
std::optional<RecordProblem> checkComments(std::string_view comments) {
    if (comments.find_first_not_of('\r') == std::string_view::npos) {
        return std::nullopt;
    }
    return forEachLine(comments, [](std::string_view line, std::int64_t number) {
        if (static_cast<std::int64_t>(line.size()) + 2 <= lineBound) {
            return std::optional<RecordProblem>();
        }
        const std::size_t kept = line.find_last_not_of('\r');
        line = line.substr(0, kept == std::string_view::npos ? 0 : kept + 1);
        const std::string_view trimmed = trimWhiteSpace(line);
        const bool prefixed = !trimmed.empty() && trimmed.front() != '#';
        if (static_cast<std::int64_t>(line.size()) + (prefixed ? 2 : 0) <= lineBound) {
            return std::optional<RecordProblem>();
        }
        return std::optional(RecordProblem{"строка " + std::to_string(number) +
                                               " комментариев слишком длинная " +
                                               std::string(tooLong),
                                           std::nullopt});
    });
}

// Follows the reader's nesting through the content as the writer puts it in the file.
std::optional<RecordProblem> checkContent(std::string_view content, bool verbatim) {
    if (content.empty()) {
        return std::nullopt;
    }
    if (verbatim) {  // a template loses its line ends at the end, nothing else
        const std::size_t end = content.find_last_not_of("\r\n");
        content = content.substr(0, end == std::string_view::npos ? 0 : end + 1);
    }
    std::int64_t depth = 1;
    std::int64_t outerLine = 0;  // where the construct opened at depth 1 last began
    std::string_view outerWord;
    auto problem = forEachLine(content, [&](std::string_view line, std::int64_t number) {
        const std::string_view unindented = trimLeadingWhiteSpace(line);
        const bool plain = unindented.empty() || unindented.front() == '#';
        const KeywordKind kind = plain ? KeywordKind::None : classifyFirstWord(unindented);
        const std::string_view word =
            kind == KeywordKind::None ? std::string_view() : firstWord(unindented);
        if (kind == KeywordKind::Closer) {
            if (depth == 1) {
                return std::optional(
                    RecordProblem{std::string(word) + " без открывающего слова", number});
            }
            --depth;
        }
        // A template line is written as it stands; any other line trimmed, after its indentation.
        const std::int64_t indent = verbatim || unindented.empty() ? 0 : indentWidth * depth;
        const std::string_view upTo = verbatim ? line : unindented;
        if (indent + static_cast<std::int64_t>(upTo.size()) > lineBound) {
            const std::size_t written = verbatim ? line.size() : trimWhiteSpace(unindented).size();
            if (indent + static_cast<std::int64_t>(written) > lineBound) {
                return std::optional(
                    RecordProblem{"слишком длинная строка " + std::string(tooLong), number});
            }
        }
        if (kind == KeywordKind::NestedOpener) {
            if (depth == 1) {
                outerLine = number;
                outerWord = word;
            }
            ++depth;
        }
        return std::optional<RecordProblem>();
    });
    if (!problem && depth > 1) {
        problem = RecordProblem{std::string(outerWord) + " без закрывающего слова " +
                                    std::string(getCloserForType(outerWord)),
                                outerLine};
    }
    return problem;
}

bool holdsText(std::string_view text) {
    return !trimWhiteSpace(text).empty();
}

std::optional<RecordProblem> checkTrailingRecord(const BlockView& block) {
    if (holdsText(block.Name)) {
        return RecordProblem{"имя служебной записи EOF_COMMENTS не записывается в файл", {}};
    }
    if (holdsText(block.Content)) {
        return RecordProblem{"содержимое служебной записи EOF_COMMENTS не записывается в файл", {}};
    }
    return checkComments(block.Comments);
}

std::optional<RecordProblem> checkHeader(const BlockView& block) {
    if (block.Type.empty()) {
        return RecordProblem{"тип блока не указан", {}};
    }
    const KeywordKind kind = classifyKeyword(block.Type);
    if (kind != KeywordKind::RootOpener && kind != KeywordKind::NestedOpener) {
        return RecordProblem{"неизвестный тип блока", {}};
    }
    if (block.Name.find('\n') != std::string::npos) {
        return RecordProblem{"в имени есть перевод строки", {}};
    }
    const std::size_t header = block.Type.size() + (block.Name.empty() ? 0 : 1 + block.Name.size());
    if (header > maxLineBytes) {
        return RecordProblem{"заголовок слишком длинный " + std::string(tooLong), {}};
    }
    return std::nullopt;
}

std::optional<RecordProblem> checkRecord(const BlockView& block) {
    if (block.Type == eofCommentsType) {
        return checkTrailingRecord(block);
    }
    if (auto problem = checkHeader(block)) {
        return problem;
    }
    if (auto problem = checkComments(block.Comments)) {
        return problem;
    }
    return checkContent(block.Content, block.Type == templateType);
}

// The text as one line of a message: control characters made visible, cut after `limit`
// characters.
std::string shown(std::string_view text) {
    constexpr std::size_t limit = 60;
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool startsCharacter = (byte & 0xC0) != 0x80;
        if (startsCharacter && characters++ == limit) {
            out += "…";
            break;
        }
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            constexpr char digits[] = "0123456789ABCDEF";
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace

std::optional<SaveProblem> findSaveProblem(const std::vector<Block>& blocks) {
    return findSaveProblemInViews(viewsOf(blocks));
}

namespace {

// The first problem among the records from `first` to `end`, named by their place in the list.
std::optional<SaveProblem> firstProblemAmong(std::span<const BlockView> blocks, std::size_t first,
                                             std::size_t end) {
    for (std::size_t index = first; index < end; ++index) {
        const BlockView& block = blocks[index];
        if (auto problem = checkRecord(block)) {
            return SaveProblem{.Index = index,
                               .ID = block.ID,
                               .Type = std::string(block.Type),
                               .Name = std::string(block.Name),
                               .Line = problem->Line,
                               .Reason = std::move(problem->Reason)};
        }
    }
    return std::nullopt;
}

// A list of this many records or more is checked as two halves at once.
constexpr std::size_t inTwoFromRecords = 4096;

}  // namespace

std::optional<SaveProblem> findSaveProblemInViews(std::span<const BlockView> blocks) {
    if (blocks.size() < inTwoFromRecords) {
        return firstProblemAmong(blocks, 0, blocks.size());
    }
    const std::size_t half = blocks.size() / 2;
    auto [earlier, later] =
        besideThis([blocks, half] { return firstProblemAmong(blocks, half, blocks.size()); },
                   [blocks, half] { return firstProblemAmong(blocks, 0, half); });
    return earlier ? std::move(earlier) : std::move(later);
}

std::string describeSaveProblem(const SaveProblem& problem) {
    // Appended piece by piece: g++ 12 warns wrongly about a literal added to a temporary string.
    std::string text = "Блок";
    if (!problem.Type.empty()) {
        text += ' ';
        text += shown(problem.Type);
    }
    if (!problem.Name.empty()) {
        text += " «";
        text += shown(problem.Name);
        text += "»";
    }
    text += " (id ";
    text += std::to_string(problem.ID);
    text += ')';
    if (problem.Line) {
        text += ", строка ";
        text += std::to_string(*problem.Line);
        text += " содержимого";
    }
    text += ": ";
    text += problem.Reason;
    return text;
}

}  // namespace zolm::dsl

#include "dsl/reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "dsl/keywords.hpp"
#include "dsl/text.hpp"
#include "log/log.hpp"
#include "platform/platform.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zolm::dsl {
namespace {

// Consecutive lines of the text being read: a block's Content (each line followed by LF) or
// Comments (the lines joined by LF). As long as the lines stand in the text exactly as they are
// handed out, the run only points into the text; otherwise (a CR LF line end, a last line
// without LF, text kept from after a closing word) they are copied into Copy, whose room is kept
// from block to block. Nothing is allocated per line.
struct LineRun {
    const char* Begin = nullptr;
    const char* End = nullptr;
    bool HasLines = false;  // at least one line, even a single empty one
    bool Copied = false;
    std::string Copy;
};

std::string_view runText(const LineRun& run) {
    if (run.Copied) {
        return run.Copy;
    }
    return {run.Begin, static_cast<std::size_t>(run.End - run.Begin)};
}

void clearRun(LineRun& run) {
    run.Begin = nullptr;
    run.End = nullptr;
    run.HasLines = false;
    run.Copied = false;
    run.Copy.clear();
}

void copyRun(LineRun& run) {
    if (!run.Copied) {
        run.Copy.assign(runText(run));
        run.Copied = true;
    }
}

// `line` points into the text; `bareLf` says that the LF ending it follows it directly.
void addContentLine(LineRun& run, std::string_view line, bool bareLf) {
    if (!run.Copied) {
        if (bareLf && (!run.HasLines || run.End == line.data())) {
            if (!run.HasLines) {
                run.Begin = line.data();
            }
            run.End = line.data() + line.size() + 1;
            run.HasLines = true;
            return;
        }
        copyRun(run);
    }
    run.Copy += line;
    run.Copy += '\n';
    run.HasLines = true;
}

void addCommentLine(LineRun& run, std::string_view line) {
    if (!run.Copied) {
        if (!run.HasLines) {
            run.Begin = line.data();
            run.End = line.data() + line.size();
            run.HasLines = true;
            return;
        }
        if (run.End + 1 == line.data() && *run.End == '\n') {
            run.End = line.data() + line.size();
            return;
        }
        copyRun(run);
    }
    if (run.HasLines) {
        run.Copy += '\n';
    }
    run.Copy += line;
    run.HasLines = true;
}

// The reader's working state for one call.
struct ReaderState {
    const BlockCallback* OnBlock = nullptr;
    ReadOutcome Outcome;
    bool BlockOpen = false;
    std::int64_t CurrentID = 0;
    std::string_view Type;  // into the text
    std::string Name;       // the header's other words, joined
    LineRun BlockComments;  // the comments of the open block
    LineRun Content;        // the content of the open block
    LineRun Comments;       // the top-level lines since the last header
    std::int64_t HeaderLine = 0;
    // The writer follows every block with one empty line of its own. That line is no part of
    // what follows: the empty line right after a closing line is passed over, so the comments of
    // the next block (or the lines at the end of the file) come back exactly as they were written.
    bool AfterCloser = false;        // the line before was a block's bare closing line
    bool EndsWithSeparator = false;  // the last line read was such a passed-over empty line
    std::int64_t Depth = 0;
    std::int64_t BlockID = 1;
    std::int64_t LineNum = 0;
};

void handOut(ReaderState& state, const BlockView& block) {
    ++state.Outcome.Blocks;
    if (!(*state.OnBlock)(block)) {
        state.Outcome.Stopped = true;
    }
}

void openBlock(ReaderState& state, const FirstWord& header) {
    state.Type = header.Word;
    state.Name.clear();
    appendJoinedWords(state.Name, header.Rest);
    std::swap(state.BlockComments, state.Comments);
    clearRun(state.Comments);
    clearRun(state.Content);
    state.CurrentID = state.BlockID;
    ++state.BlockID;
    state.BlockOpen = true;
    state.HeaderLine = state.LineNum + 1;
    state.Depth = 1;
}

BlockView openBlockView(const ReaderState& state) {
    return {state.CurrentID, state.Type, state.Name, runText(state.BlockComments),
            runText(state.Content)};
}

void closeBlock(ReaderState& state) {
    handOut(state, openBlockView(state));
    clearRun(state.BlockComments);
    clearRun(state.Content);
    state.BlockOpen = false;
    state.Depth = 0;
}

// A closing line with no block open (a header that was not recognised, for instance) stays a
// top-level line, so a later save writes it back as a comment instead of losing it.
void keepStrayCloser(ReaderState& state, std::string_view line) {
    log::write("[WARNING] Строка " + std::to_string(state.LineNum + 1) +
               ": закрывающее слово без открытого блока; строка оставлена среди строк верхнего "
               "уровня");
    addCommentLine(state.Comments, line);
}

void readTopLevelLine(ReaderState& state, std::string_view line, std::string_view unindented,
                      KeywordKind kind) {
    switch (kind) {
        case KeywordKind::RootOpener:
        case KeywordKind::NestedOpener:
            openBlock(state, splitFirstWord(trimWhiteSpace(unindented)));
            break;
        case KeywordKind::Closer:
            keepStrayCloser(state, line);
            break;
        case KeywordKind::None:
            addCommentLine(state.Comments, line);
            break;
    }
}

// Text after the word that closes a block ("КОНЕЦ_РОЛИ   # согласовано") would go with the
// closing line, which the writer regenerates: it becomes a top-level line of its own, right after
// the closing line and always as text, so that it reaches the next record's comments. Gives
// whether there was such text.
bool keepTextAfterCloser(ReaderState& state, std::string_view unindented) {
    const std::string_view rest = splitFirstWord(trimWhiteSpace(unindented)).Rest;
    if (rest.empty()) {
        return false;
    }
    log::write("[WARNING] Строка " + std::to_string(state.LineNum + 1) +
               ": текст после закрывающего слова оставлен отдельной строкой верхнего уровня: " +
               std::string(rest));
    addCommentLine(state.Comments, rest);
    return true;
}

void readBlockLine(ReaderState& state, std::string_view line, std::string_view unindented,
                   bool bareLf, KeywordKind kind) {
    if (kind == KeywordKind::Closer) {
        if (state.Depth == 1) {
            closeBlock(state);  // the closing line itself is regenerated by the writer
            state.AfterCloser = !keepTextAfterCloser(state, unindented);
            return;
        }
        --state.Depth;
    } else if (kind == KeywordKind::NestedOpener) {
        ++state.Depth;
    }
    addContentLine(state.Content, line, bareLf);
}

void readLine(ReaderState& state, std::string_view line, bool bareLf) {
    const bool separator = state.AfterCloser && line.empty();
    state.AfterCloser = false;
    state.EndsWithSeparator = separator;
    if (separator) {
        ++state.LineNum;
        return;
    }
    // Lines are well-formed UTF-8 here, so the first word needs only the start trimmed; most
    // lines are body lines whose end is never looked at.
    const std::string_view unindented = trimLeadingWhiteSpace(line);
    // Blank and comment lines are never keywords; only their place (top level or block) counts.
    const KeywordKind kind = unindented.empty() || unindented.front() == '#'
                                 ? KeywordKind::None
                                 : classifyFirstWord(unindented);
    if (state.Depth == 0) {
        readTopLevelLine(state, line, unindented, kind);
    } else {
        readBlockLine(state, line, unindented, bareLf, kind);
    }
    ++state.LineNum;
}

std::string lineTooLongText(std::int64_t lineNumber) {
    return "строка " + std::to_string(lineNumber) +
           " слишком длинная: вместе с переводом строки допускается не более " +
           std::to_string(maxLineBytes + 1) + " байт";
}

std::string invalidUtf8Text(std::int64_t lineNumber) {
    return "строка " + std::to_string(lineNumber) +
           " содержит байты, недопустимые в UTF-8; файл должен быть в кодировке UTF-8";
}

// The LFs of a text, found in order. With SSE2 the text is looked at 64 bytes at a time and the
// LFs of those bytes kept as a mask, so that the many short lines of a configuration cost a few
// instructions each; elsewhere memchr finds each one.
struct LineFeeds {
    std::string_view Text;
    std::size_t BlockStart = 0;
    std::uint64_t Mask = 0;  // the LFs of the block at BlockStart not handed out yet
    bool Started = false;
};

#ifdef __SSE2__
std::uint64_t lineFeedMask(std::string_view text, std::size_t start) {
    std::uint64_t mask = 0;
    if (text.size() - start >= 64) {
        const __m128i lineFeed = _mm_set1_epi8('\n');
        for (std::size_t i = 0; i < 4; ++i) {
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + start + 16 * i));
            const auto bits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeed)));
            mask |= static_cast<std::uint64_t>(bits) << (16 * i);
        }
        return mask;
    }
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == '\n') {
            mask |= std::uint64_t{1} << (i - start);
        }
    }
    return mask;
}
#endif

// The position of the first LF at or after `from`, or npos. `from` only grows from call to
// call, and no LF between two calls' `from` is skipped.
std::size_t nextLineFeed(LineFeeds& feeds, std::size_t from) {
#ifdef __SSE2__
    if (!feeds.Started || from >= feeds.BlockStart + 64) {
        feeds.Started = true;
        feeds.BlockStart = from;
        feeds.Mask = from < feeds.Text.size() ? lineFeedMask(feeds.Text, from) : 0;
    }
    while (feeds.Mask == 0) {
        feeds.BlockStart += 64;
        if (feeds.BlockStart >= feeds.Text.size()) {
            feeds.BlockStart = feeds.Text.size();
            return std::string_view::npos;
        }
        feeds.Mask = lineFeedMask(feeds.Text, feeds.BlockStart);
    }
    const std::size_t found =
        feeds.BlockStart + static_cast<std::size_t>(std::countr_zero(feeds.Mask));
    feeds.Mask &= feeds.Mask - 1;
    return found;
#else
    const void* found = std::memchr(feeds.Text.data() + from, '\n', feeds.Text.size() - from);
    return found == nullptr
               ? std::string_view::npos
               : static_cast<std::size_t>(static_cast<const char*>(found) - feeds.Text.data());
#endif
}

// Reads every line of the checked text. Stops early when the callback asks to.
void readLines(ReaderState& state, std::string_view data) {
    LineFeeds lineFeeds{.Text = data};
    std::size_t pos = 0;
    while (pos < data.size() && !state.Outcome.Stopped) {
        const std::size_t lineFeed = nextLineFeed(lineFeeds, pos);
        const bool found = lineFeed != std::string_view::npos;
        const std::size_t length = found ? lineFeed - pos : data.size() - pos;
        std::string_view line = data.substr(pos, length);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        readLine(state, line, found && line.size() == length);
        pos += length + (found ? 1 : 0);
    }
}

std::string describeBlock(const ReaderState& state) {
    std::string text(state.Type);
    if (!state.Name.empty()) {
        text += " «" + state.Name + "»";
    }
    return text;
}

// A block whose closing line never came is handed out with what was read of it, so a save
// cannot make it vanish; the writer closes it.
void keepUnclosedBlock(ReaderState& state) {
    log::write("[WARNING] Блок " + describeBlock(state) + " (строка " +
               std::to_string(state.HeaderLine) +
               ") не закрыт до конца файла; он возвращён с прочитанным содержимым и при "
               "сохранении будет закрыт словом " +
               std::string(getCloserForType(state.Type)));
    handOut(state, openBlockView(state));
    state.BlockOpen = false;
}

void finishReading(ReaderState& state) {
    if (state.BlockOpen && !state.Outcome.Stopped) {
        keepUnclosedBlock(state);
    }
    // A file that ends with a block and its empty line still gives the record of the lines after
    // the last block, empty, as the line stands there.
    if ((state.Comments.HasLines || state.EndsWithSeparator) && !state.Outcome.Stopped) {
        handOut(state, BlockView{.ID = state.BlockID,
                                 .Type = eofCommentsType,
                                 .Name = {},
                                 .Comments = runText(state.Comments),
                                 .Content = {}});
    }
}

void logLineCount(std::int64_t lines) {
    log::write("[DEBUG] Парсинг завершен. Обработано строк: " + std::to_string(lines));
}

// The position of the last LF among `size` bytes from `from`, or npos.
std::size_t lastLineFeed(std::string_view text, std::size_t from, std::size_t size) {
    std::size_t end = from + size;
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi8('\n');
    while (end - from >= 16) {
        const __m128i chunk =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + end - 16));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeed)));
        if (mask != 0) {
            return end - 16 + static_cast<std::size_t>(std::bit_width(mask)) - 1;
        }
        end -= 16;
    }
#endif
    while (end > from) {
        --end;
        if (text[end] == '\n') {
            return end;
        }
    }
    return std::string_view::npos;
}

// Where the first line longer than the bound starts, or npos. Every window of bound + 1 bytes
// from a line's start must hold an LF, unless the text ends within it; the last LF of a window
// is where the next window starts, so this looks at a few bytes per window only.
std::size_t findOverlongLine(std::string_view text) {
    constexpr std::size_t window = maxLineBytes + 1;
    std::size_t pos = 0;
    while (text.size() - pos > maxLineBytes) {
        const std::size_t lineFeed = lastLineFeed(text, pos, window);
        if (lineFeed == std::string_view::npos) {
            return pos;
        }
        pos = lineFeed + 1;
    }
    return std::string_view::npos;
}

std::size_t lineStartOf(std::string_view text, std::size_t pos) {
    const std::size_t lineFeed = text.rfind('\n', pos == 0 ? 0 : pos - 1);
    return pos == 0 || lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
}

std::int64_t linesBefore(std::string_view text, std::size_t lineStart) {
    return static_cast<std::int64_t>(std::count(text.begin(), text.begin() + lineStart, '\n'));
}

// Room for the blocks of a text of `bytes` bytes, so that the list is rarely moved while it grows:
// a block of a configuration takes some hundreds of bytes of text, and a list that outgrows the
// guess grows as usual. The room is asked for on large pages where the system offers them.
void reserveBlocksFor(std::vector<Block>& blocks, std::uintmax_t bytes) {
    constexpr std::uintmax_t bytesPerBlockGuess = 512;
    blocks.reserve(static_cast<std::size_t>(bytes / bytesPerBlockGuess));
    platform::preferLargePages(blocks.data(), blocks.capacity() * sizeof(Block));
}

BlockCallback collectInto(std::vector<Block>& blocks) {
    return [&blocks](const BlockView& block) {
        blocks.push_back(blockOf(block));
        return true;
    };
}

}  // namespace

std::optional<ReadProblem> findReadProblem(std::string_view text) {
    const std::size_t overlong = findOverlongLine(text);
    const std::size_t invalid = findInvalidUtf8(text);
    if (overlong == std::string_view::npos && invalid == std::string_view::npos) {
        return std::nullopt;
    }
    // The first line at fault decides; a line that is both too long and not UTF-8 counts as
    // too long, as the line-by-line reading finds it.
    const std::size_t invalidLine =
        invalid == std::string_view::npos ? std::string_view::npos : lineStartOf(text, invalid);
    if (overlong != std::string_view::npos && overlong <= invalidLine) {
        const std::int64_t before = linesBefore(text, overlong);
        return ReadProblem{lineTooLongText(before + 1), before};
    }
    const std::int64_t before = linesBefore(text, invalidLine);
    return ReadProblem{invalidUtf8Text(before + 1), before};
}

std::expected<CheckedText, std::string> checkDSLText(std::string_view text) {
    // Editors on Windows may start a file with a byte-order mark; it is no text of the file.
    if (text.starts_with(byteOrderMark)) {
        log::write(
            "[WARNING] Файл начинается с метки порядка байтов (BOM); она пропущена и при "
            "сохранении не записывается");
        text = withoutByteOrderMarks(text);
    }
    if (auto problem = findReadProblem(text)) {
        logLineCount(problem->LinesBefore);
        return std::unexpected(std::move(problem->Text));
    }
    return CheckedText{text};
}

ReadOutcome readCheckedDSLText(CheckedText text, const BlockCallback& onBlock) {
    ReaderState state;
    state.OnBlock = &onBlock;
    readLines(state, text.Text);
    finishReading(state);
    logLineCount(state.LineNum);
    return state.Outcome;
}

std::expected<ReadOutcome, std::string> readDSLText(std::string_view text,
                                                    const BlockCallback& onBlock) {
    auto checked = checkDSLText(text);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return readCheckedDSLText(*checked, onBlock);
}

std::expected<std::vector<Block>, std::string> parseDSLText(std::string_view text) {
    std::vector<Block> blocks;
    reserveBlocksFor(blocks, text.size());
    if (auto read = readDSLText(text, collectInto(blocks)); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return blocks;
}

}  // namespace zolm::dsl

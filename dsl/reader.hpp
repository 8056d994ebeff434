#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/block.hpp"

namespace zolm::dsl {

// Reads the text of a configuration file (dsl::readFileBytes) into its blocks, in file order.
// Fails with a text when it holds a line over the 65,536-byte bound or is not valid UTF-8.
std::expected<std::vector<Block>, std::string> parseDSLText(std::string_view text);

// Receives each block as soon as the reader has it whole; returns false to stop the reading.
// The views are valid during the call only: they point into the text being read or into the
// reader's own scratch space, which the next block reuses.
using BlockCallback = std::function<bool(const BlockView& block)>;

struct ReadOutcome {
    std::int64_t Blocks = 0;  // handed to the callback
    bool Stopped = false;     // the callback asked to stop
};

// The reading of parseDSLText without the list: each block goes to `onBlock` in file order, the
// EOF_COMMENTS record last, and nothing is kept. The whole text is checked for over-long lines
// and UTF-8 first, so a text that fails gives its error before any block is handed out. The
// texts handed out are well-formed UTF-8. Writes the same log lines as parseDSLText.
std::expected<ReadOutcome, std::string> readDSLText(std::string_view text,
                                                    const BlockCallback& onBlock);

// The check that readDSLText makes first: the error of the first line that is over the bound or
// not UTF-8, with the number of lines before it; nothing for a text that reads.
struct ReadProblem {
    std::string Text;
    std::int64_t LinesBefore = 0;
};
std::optional<ReadProblem> findReadProblem(std::string_view text);

// readDSLText in two steps, for a caller that must know whether the text reads before it starts
// reading (an answer that cannot be taken back once its first block is sent): the check, which
// fails with the error and the reader's closing log line; then the reading of the checked text,
// which cannot fail. The check passes over a byte-order mark at the start.
struct CheckedText {
    std::string_view Text;
};
std::expected<CheckedText, std::string> checkDSLText(std::string_view text);
ReadOutcome readCheckedDSLText(CheckedText text, const BlockCallback& onBlock);

// The longest line read, in bytes before its LF, a CR in front of the LF included.
inline constexpr std::size_t maxLineBytes = 65535;

// U+FEFF in UTF-8. At the very start of a file it is read past (with a warning), and the writer
// never begins a file with it. A file may begin with several (a tool that adds one to a file that
// has one already): all of them are passed over, as a save would otherwise drop those left after
// the first one on the next load.
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The text after the byte-order marks at its start.
inline std::string_view withoutByteOrderMarks(std::string_view text) {
    while (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    return text;
}

}  // namespace zolm::dsl

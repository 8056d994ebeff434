#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dsl/block.hpp"
#include "dsl/reader.hpp"
#include "dsl/text.hpp"
#include "dsl/writer.hpp"

// What a block list must load back as once it is saved, written out independently of the save
// guard: the allowed changes of one load and save, and nothing else. Tests of the guard compare
// its verdict with what writing and reading really give.
namespace zolm::support {

// The comment lines that the writer puts in the file for `comments`: none for comments of
// nothing but CRs; otherwise every piece between LFs, its trailing CRs dropped (and, at the start
// of the file, a byte-order mark that begins it), with "# " in front when it holds text that does
// not begin with "#".
inline std::vector<std::string> writtenCommentLines(std::string_view comments,
                                                    bool fileStart = false) {
    std::vector<std::string> lines;
    if (comments.find_first_not_of('\r') == std::string_view::npos) {
        return lines;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = comments.find('\n', start);
        std::string_view line =
            comments.substr(start, lf == std::string_view::npos ? lf : lf - start);
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (fileStart && start == 0) {
            line = dsl::withoutByteOrderMarks(line);
        }
        const std::string_view trimmed = dsl::trimWhiteSpace(line);
        lines.push_back((!trimmed.empty() && trimmed.front() != '#' ? "# " : "") +
                        std::string(line));
        if (lf == std::string_view::npos) {
            return lines;
        }
        start = lf + 1;
    }
}

// A template's content as read back: its line ends at the end become one LF, and each line loses
// one CR at its end (the reader takes CR LF for a line end).
inline std::string templateContentReadBack(std::string_view content) {
    const std::size_t end = content.find_last_not_of("\r\n");
    content = content.substr(0, end == std::string_view::npos ? 0 : end + 1);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = content.find('\n', start);
        std::string_view line =
            content.substr(start, lf == std::string_view::npos ? lf : lf - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        out.append(line).push_back('\n');
        if (lf == std::string_view::npos) {
            return out;
        }
        start = lf + 1;
    }
}

inline std::string joinLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        joined += (i == 0 ? "" : "\n") + lines[i];
    }
    return joined;
}

// The list that loading the saved file gives when nothing but the allowed changes happen: blocks
// numbered from 1 in order; no byte-order mark at the start of the file; names with their words
// joined by single spaces; content re-indented (a template's kept, see above); comment lines as
// written, with the lines of EOF_COMMENTS records joining the comments of the next block, or else
// a last EOF_COMMENTS record. The empty line that the writer puts after every block is passed over
// by the reader, so it joins nothing; but a file that ends with a block still gives a last, empty,
// EOF_COMMENTS record.
inline std::vector<dsl::Block> expectedLoadBack(const std::vector<dsl::Block>& blocks) {
    std::vector<dsl::Block> expected;
    std::vector<std::string> pending;  // top-level lines since the last block
    bool fileStart = true;             // nothing written yet
    for (const dsl::Block& block : blocks) {
        for (std::string& line : writtenCommentLines(block.Comments, fileStart)) {
            pending.push_back(std::move(line));
        }
        fileStart = fileStart && pending.empty() && block.Type == dsl::eofCommentsType;
        if (block.Type == dsl::eofCommentsType) {
            continue;
        }
        std::string content;
        if (!block.Content.empty()) {
            content = block.Type == dsl::templateType ? templateContentReadBack(block.Content)
                                                      : dsl::formatContent(block.Content);
        }
        expected.push_back(dsl::Block{.ID = static_cast<std::int64_t>(expected.size() + 1),
                                      .Type = block.Type,
                                      .Name = dsl::joinWords(block.Name),
                                      .Comments = joinLines(pending),
                                      .Content = std::move(content)});
        pending.clear();
    }
    if (!pending.empty() || !expected.empty()) {
        expected.push_back(dsl::Block{.ID = static_cast<std::int64_t>(expected.size() + 1),
                                      .Type = std::string(dsl::eofCommentsType),
                                      .Name = {},
                                      .Comments = joinLines(pending),
                                      .Content = {}});
    }
    return expected;
}

// Whether saving the list and loading the file again gives expectedLoadBack of it, with nothing
// dropped on the way: the writer leaves out the name and content of EOF_COMMENTS records, so
// those must hold nothing but white space. The engine logs while reading.
inline bool loadsBackFaithfully(const std::vector<dsl::Block>& blocks) {
    for (const dsl::Block& block : blocks) {
        if (block.Type == dsl::eofCommentsType && (!dsl::trimWhiteSpace(block.Name).empty() ||
                                                   !dsl::trimWhiteSpace(block.Content).empty())) {
            return false;
        }
    }
    const auto loaded = dsl::parseDSLText(dsl::renderDSL(blocks));
    return loaded.has_value() && *loaded == expectedLoadBack(blocks);
}

}  // namespace zolm::support

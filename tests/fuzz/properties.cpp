#include "tests/fuzz/properties.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "dsl/json.hpp"
#include "dsl/json_simple.hpp"
#include "dsl/keywords.hpp"
#include "dsl/reader.hpp"
#include "dsl/save_check.hpp"
#include "dsl/writer.hpp"
#include "tests/support/load_back.hpp"
#include "tests/support/temp_folder.hpp"

namespace zolm::reliability {
namespace {

using support::readFile;

// Length of the white-space character at the start of text, 0 when there is none.
std::size_t whiteSpaceAt(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) {
        return 0;
    }
    if (byte(0) == ' ' || (byte(0) >= '\t' && byte(0) <= '\r')) {
        return 1;
    }
    if (text.size() >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) {
        return 2;  // U+0085, U+00A0
    }
    if (text.size() < 3) {
        return 0;
    }
    const unsigned codePoint = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    if ((byte(0) & 0xF0) != 0xE0 || (byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80) {
        return 0;
    }
    const bool isSpace = codePoint == 0x1680 || (codePoint >= 0x2000 && codePoint <= 0x200A) ||
                         codePoint == 0x2028 || codePoint == 0x2029 || codePoint == 0x202F ||
                         codePoint == 0x205F || codePoint == 0x3000;
    return isSpace ? 3 : 0;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

std::string joinWords(const std::vector<std::string_view>& words) {
    std::string joined;
    for (const auto word : words) {
        joined += joined.empty() ? "" : " ";
        joined += word;
    }
    return joined;
}

// Where two texts first differ, for a readable failure.
std::string firstDifference(std::string_view first, std::string_view second) {
    std::size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at]) {
        ++at;
    }
    const auto around = [&](std::string_view text) {
        const auto from = at < 40 ? 0 : at - 40;
        std::string quoted(1, '"');
        quoted.append(text.substr(from, 80)).push_back('"');
        return quoted;
    };
    return "sizes " + std::to_string(first.size()) + " and " + std::to_string(second.size()) +
           ", first difference at byte " + std::to_string(at) + ": " + around(first) + " vs " +
           around(second);
}

// Every non-blank input line must reach the output with its words, possibly behind the "# " that
// the writer puts before free top-level text. The writer regenerates the closing line of a
// top-level block from the block type, so a closing word may go, but never the text after it.
// Byte-order marks that start the file are no text of it.
std::expected<void, std::string> checkNoLineLost(std::string_view input, std::string_view output) {
    std::set<std::string> written;
    for (const auto line : splitLines(output)) {
        written.insert(joinWords(splitWords(line)));
    }
    input = dsl::withoutByteOrderMarks(input);
    const auto reaches = [&written](const std::string& joined) {
        return written.contains(joined) || written.contains("# " + joined);
    };
    for (const auto line : splitLines(input)) {
        auto words = splitWords(line);
        if (words.empty() || reaches(joinWords(words))) {
            continue;
        }
        if (dsl::isCloser(words.front())) {
            words.erase(words.begin());
            if (words.empty() || reaches(joinWords(words))) {
                continue;
            }
        }
        return std::unexpected("the line \"" + std::string(line) + "\" is lost by the writer");
    }
    return {};
}

// The load's answer for the bytes of a file, made as the service makes it: the text checked, its
// blocks encoded while they are read. Nothing when the reader refuses the bytes.
std::optional<std::string> loadAnswer(std::string_view bytes) {
    const auto checked = dsl::checkDSLText(bytes);
    if (!checked) {
        return std::nullopt;
    }
    std::string json;
    dsl::sendBlocksJSON(*checked, std::size_t{1} << 16, [&json](std::string_view piece) {
        json += piece;
        return true;
    });
    return json;
}

// A save of the body as the service makes it: decoded in place, checked by the save guard, and
// written. True when the file was written, false when the guard refused the list (the file is
// then left as it was).
std::expected<bool, std::string> saveAnswer(std::string body, const std::filesystem::path& path) {
    auto decoded = dsl::decodeBlockViewsJSON(std::move(body));
    if (!decoded) {
        return std::unexpected("the load's own answer does not decode: " + decoded.error());
    }
    if (dsl::findSaveProblemInViews(decoded->Blocks)) {
        return false;
    }
    if (auto written = dsl::exportDSLViews(decoded->Blocks, path); !written) {
        return std::unexpected("the write fails: " + written.error());
    }
    return true;
}

// The most CRs that stand together before an LF, less the one that makes the CR LF line end.
// A template's content is written with its inner CRs untouched, and each read drops the CR of a
// CR LF line end only, so such a line loses one CR per round until one is left.
std::size_t extraCarriageReturns(std::string_view text) {
    std::size_t most = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
         lf = text.find('\n', lf + 1)) {
        std::size_t run = 0;
        while (run < lf && text[lf - 1 - run] == '\r') {
            ++run;
        }
        most = std::max(most, run);
    }
    return most > 1 ? most - 1 : 0;
}

}  // namespace

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < line.size()) {
        if (const auto space = whiteSpaceAt(line.substr(at)); space > 0) {
            if (at > start) {
                words.push_back(line.substr(start, at - start));
            }
            at += space;
            start = at;
        } else {
            ++at;
        }
    }
    if (at > start) {
        words.push_back(line.substr(start, at - start));
    }
    return words;
}

std::expected<void, std::string> checkReadWriteRoundTrip(std::string_view fileBytes,
                                                         const std::filesystem::path& workDir) {
    const auto firstPath = workDir / "first" / "main.zolm";
    const auto secondPath = workDir / "second" / "main.zolm";
    const auto answer = loadAnswer(fileBytes);
    if (!answer) {
        return {};  // refused input: nothing is written from it
    }
    const auto saved = saveAnswer(*answer, firstPath);
    if (!saved) {
        return std::unexpected("the first save: " + saved.error());
    }
    if (!*saved) {
        return {};  // the guard keeps the file as it is: nothing is lost
    }
    const auto first = readFile(firstPath);
    // A file settles after the first save, except that a template's line ending in several CRs
    // before its LF loses one of them per round.
    const auto extraRounds = extraCarriageReturns(fileBytes);
    auto previous = first;
    for (std::size_t round = 0;; ++round) {
        const auto reread = loadAnswer(previous);
        if (!reread) {
            return std::unexpected("the reader refuses the writer's own file");
        }
        const auto again = saveAnswer(*reread, secondPath);
        if (!again) {
            return std::unexpected("a later save: " + again.error());
        }
        if (!*again) {
            return std::unexpected(
                "the save guard refuses what was loaded from the writer's own "
                "file");
        }
        const auto next = readFile(secondPath);
        if (next == previous) {
            break;
        }
        if (round >= extraRounds) {
            return std::unexpected(
                "the write after " + std::to_string(round + 1) +
                " further rounds still differs: " + firstDifference(previous, next));
        }
        previous = next;
    }
    return checkNoLineLost(fileBytes, first);
}

std::expected<void, std::string> checkJSONRoundTrip(std::string_view body) {
    const auto decoded = dsl::decodeBlocksJSON(body);
    if (!decoded) {
        return {};
    }
    const auto encoded = dsl::encodeBlocksJSON(*decoded);
    const auto again = dsl::decodeBlocksJSON(encoded);
    if (!again) {
        return std::unexpected("the encoder's own JSON does not decode: " + again.error());
    }
    if (*again != *decoded) {
        return std::unexpected("encode and decode change the list: " +
                               firstDifference(encoded, dsl::encodeBlocksJSON(*again)));
    }
    return {};
}

std::expected<void, std::string> checkSimpleDecoder(std::string_view body) {
    const auto blocksOf = [](const std::expected<dsl::DecodedBlocks, std::string>& decoded) {
        std::optional<std::vector<dsl::Block>> blocks;
        if (decoded) {
            blocks.emplace();
            for (const dsl::BlockView& block : decoded->Blocks) {
                blocks->push_back(dsl::blockOf(block));
            }
        }
        return blocks;
    };
    const auto quick = blocksOf(dsl::decodeBlockViewsJSON(std::string(body)));
    const auto parsed = blocksOf(dsl::decodeBlockViewsWithParser(std::string(body)));
    if (quick.has_value() != parsed.has_value()) {
        return std::unexpected(quick ? "the short way decodes a body the parser refuses"
                                     : "the short way refuses a body the parser decodes");
    }
    if (quick && *quick != *parsed) {
        return std::unexpected(
            "the short way and the parser decode the body differently: " +
            firstDifference(dsl::encodeBlocksJSON(*quick), dsl::encodeBlocksJSON(*parsed)));
    }
    return {};
}

std::expected<void, std::string> checkSaveGuard(std::string_view body) {
    const auto decoded = dsl::decodeBlocksJSON(body);
    if (!decoded) {
        return {};
    }
    const auto problem = dsl::findSaveProblem(*decoded);
    const bool faithful = support::loadsBackFaithfully(*decoded);
    if (problem && faithful) {
        return std::unexpected("the guard refuses a list that loads back as saved: " +
                               dsl::describeSaveProblem(*problem));
    }
    if (!problem && !faithful) {
        return std::unexpected("the guard lets through a list that does not load back as saved");
    }
    return {};
}

std::expected<void, std::string> checkFormatContent(std::string_view content) {
    const auto formatted = dsl::formatContent(content);
    if (formatted.empty() || formatted.back() != '\n' ||
        (formatted.size() >= 2 && formatted[formatted.size() - 2] == '\n')) {
        return std::unexpected("the result does not end with exactly one LF: \"" + formatted +
                               "\"");
    }
    const auto again = dsl::formatContent(formatted);
    if (again != formatted) {
        return std::unexpected("formatting the result again changes it: " +
                               firstDifference(formatted, again));
    }
    return {};
}

}  // namespace zolm::reliability

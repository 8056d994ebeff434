#include "dsl/writer.hpp"

#include <cstdint>
#include <span>

#include "dsl/file_replace.hpp"
#include "dsl/keywords.hpp"
#include "dsl/reader.hpp"
#include "dsl/text.hpp"
#include "dsl/text_buffer.hpp"
#include "log/log.hpp"

namespace zolm::dsl {
namespace {

constexpr std::string_view indentUnit = "    ";

// The writer's output goes either into a string or, through one large buffer, into the file
// being replaced; both take pieces through put(). The pieces are short (an indentation, a line,
// a line feed), so they are gathered inline and reach the file a megabyte at a time.
struct FileOutput {
    BufferedWriter& Writer;
    TextBuffer Buffer;
    bool Flushed = false;
};

constexpr std::size_t fileOutputBytes = std::size_t{1} << 20;

void flushOutput(FileOutput& out) {
    writeText(out.Writer, textOf(out.Buffer));
    out.Flushed = out.Flushed || out.Buffer.Size > 0;
    out.Buffer.Size = 0;
}

// Whether nothing has been written yet.
bool atStart(const std::string& out) {
    return out.empty();
}
bool atStart(const FileOutput& out) {
    return !out.Flushed && out.Buffer.Size == 0;
}

void put(std::string& out, std::string_view text) {
    out += text;
}
void put(FileOutput& out, std::string_view text) {
    appendText(out.Buffer, text);
    if (out.Buffer.Size >= fileOutputBytes) {
        flushOutput(out);
    }
}

template <class Out>
void putIndent(Out& out, std::int64_t depth) {
    static constexpr std::string_view spaces =
        "                                                                ";
    std::int64_t left = depth > 0 ? depth * static_cast<std::int64_t>(indentUnit.size()) : 0;
    while (left > 0) {
        const auto piece = std::min<std::int64_t>(left, spaces.size());
        put(out, spaces.substr(0, static_cast<std::size_t>(piece)));
        left -= piece;
    }
}

// Calls `onLine` for every piece of `text` between LFs: n LFs give n + 1 lines.
template <class OnLine>
void forEachLine(std::string_view text, OnLine&& onLine) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            onLine(text.substr(start));
            return;
        }
        onLine(text.substr(start, lf - start));
        start = lf + 1;
    }
}

template <class Out>
void formatContentTo(Out& out, std::string_view content) {
    std::int64_t depth = 1;
    // Empty lines are held back until a non-empty line follows, so those at the end are dropped.
    std::size_t pendingLineFeeds = 0;
    bool first = true;
    forEachLine(content, [&](std::string_view line) {
        if (!first) {
            ++pendingLineFeeds;
        }
        first = false;
        const std::string_view stripped = trimWhiteSpace(line);
        if (stripped.empty()) {
            return;
        }
        const KeywordKind kind = classifyFirstWord(stripped);
        if (kind == KeywordKind::Closer) {
            --depth;
        }
        for (; pendingLineFeeds > 0; --pendingLineFeeds) {
            put(out, "\n");
        }
        putIndent(out, depth);
        put(out, stripped);
        if (kind == KeywordKind::NestedOpener) {
            ++depth;
        }
    });
    put(out, "\n");
}

template <class Out>
void writeComments(Out& out, std::string_view comments) {
    forEachLine(comments, [&](std::string_view line) {
        // The reader passes over the byte-order marks that start the file: none is written there.
        if (atStart(out)) {
            line = withoutByteOrderMarks(line);
        }
        // A CR at the end would make "CR LF" of the line end, which the reader drops: the file
        // is written with LF line ends only, so it goes now rather than on the next save.
        const std::size_t kept = line.find_last_not_of('\r');
        line = line.substr(0, kept == std::string_view::npos ? 0 : kept + 1);
        const std::string_view trimmed = trimWhiteSpace(line);
        if (!trimmed.empty() && trimmed.front() != '#') {
            put(out, "# ");
        }
        put(out, line);
        put(out, "\n");
    });
}

template <class Out>
void writeTemplateContent(Out& out, std::string_view content) {
    const std::size_t end = content.find_last_not_of("\r\n");
    put(out, content.substr(0, end == std::string_view::npos ? 0 : end + 1));
    put(out, "\n");
}

// Whether the Comments give any line. Comments of nothing but CRs would give one line that the
// reader reads back as empty, that is as no Comments at all, so they give none already now.
bool hasCommentLines(std::string_view comments) {
    return comments.find_first_not_of('\r') != std::string_view::npos;
}

// Every block is followed by one empty line, which the reader passes over again: the comments
// that follow come back as they were.
template <class Out>
void writeRecord(Out& out, const BlockView& block) {
    if (hasCommentLines(block.Comments)) {
        writeComments(out, block.Comments);
    }
    if (block.Type == eofCommentsType) {
        return;
    }
    put(out, block.Type);
    if (!block.Name.empty()) {
        put(out, " ");
        put(out, block.Name);
    }
    put(out, "\n");
    if (!block.Content.empty()) {
        if (block.Type == templateType) {
            writeTemplateContent(out, block.Content);
        } else {
            formatContentTo(out, block.Content);
        }
    }
    put(out, getCloserForType(block.Type));
    put(out, "\n\n");
}

// Writes every record; returns the number of records written with a header.
template <class Out>
std::int64_t writeRecords(Out& out, std::span<const BlockView> blocks) {
    std::int64_t blocksWritten = 0;
    for (const BlockView& block : blocks) {
        writeRecord(out, block);
        if (block.Type != eofCommentsType) {
            ++blocksWritten;
        }
    }
    return blocksWritten;
}

std::filesystem::path folderPart(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return parent.empty() ? "." : parent;
}

}  // namespace

std::string formatContent(std::string_view content) {
    std::string out;
    out.reserve(content.size() + content.size() / 4 + 1);
    formatContentTo(out, content);
    return out;
}

std::string renderDSL(const std::vector<Block>& blocks) {
    std::string out;
    writeRecords(out, viewsOf(blocks));
    return out;
}

std::expected<ContentHash, std::string> exportDSL(const std::vector<Block>& blocks,
                                                  const std::filesystem::path& outPath,
                                                  const platform::Storage& files) {
    return exportDSLViews(viewsOf(blocks), outPath, files);
}

std::expected<ContentHash, std::string> exportDSLViews(std::span<const BlockView> blocks,
                                                       const std::filesystem::path& outPath,
                                                       const platform::Storage& files) {
    const std::filesystem::path folder = folderPart(outPath);
    log::write("[DEBUG] Проверка существования папки: " + platform::pathText(folder));
    if (auto created = files.CreateDirectories(folder); !created) {
        return std::unexpected(created.error());
    }
    log::write("[DEBUG] Создание файла: " + platform::pathText(outPath));
    return replaceFile(
        outPath,
        [&](BufferedWriter& writer) {
            FileOutput out{.Writer = writer, .Buffer = {}};
            roomFor(out.Buffer, fileOutputBytes + (std::size_t{64} << 10));
            const std::int64_t blocksWritten = writeRecords(out, blocks);
            flushOutput(out);
            log::write("[DEBUG] Записано блоков: " + std::to_string(blocksWritten) +
                       ". Сохранение изменений на диск...");
        },
        files);
}

}  // namespace zolm::dsl

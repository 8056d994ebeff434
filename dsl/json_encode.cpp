#include <charconv>
#include <cstring>

#include "dsl/json.hpp"
#include "dsl/json_escape.hpp"
#include "platform/platform.hpp"

namespace zolm::dsl {
namespace {

void appendString(TextBuffer& out, std::string_view key, std::string_view text, bool knownValid) {
    appendText(out, key);
    appendEscaped(out, text, knownValid);
    appendText(out, "\"");
}

void appendRecord(TextBuffer& out, const BlockView& block, bool knownValid) {
    constexpr std::size_t longestNumber = 20;  // "-9223372036854775808"
    char* at = roomFor(out, 7 + longestNumber);
    std::memcpy(at, "{\"id\":", 6);
    const auto converted = std::to_chars(at + 6, at + 6 + longestNumber, block.ID);
    out.Size += static_cast<std::size_t>(converted.ptr - at);
    appendString(out, ",\"type\":\"", block.Type, knownValid);
    appendString(out, ",\"name\":\"", block.Name, knownValid);
    appendString(out, ",\"comments\":\"", block.Comments, knownValid);
    appendString(out, ",\"content\":\"", block.Content, knownValid);
    appendText(out, "}");
}

}  // namespace

void beginBlockListJSON(BlockListJSON& list) {
    appendText(list.Out, "[");
}

void addBlockJSON(BlockListJSON& list, const BlockView& block, bool knownValid) {
    if (list.Count > 0) {
        appendText(list.Out, ",");
    }
    appendRecord(list.Out, block, knownValid);
    ++list.Count;
}

void endBlockListJSON(BlockListJSON& list) {
    appendText(list.Out, "]\n");
}

ReadOutcome sendBlocksJSON(CheckedText text, std::size_t pieceBytes, const PieceSink& send) {
    BlockListJSON list;
    roomFor(list.Out, pieceBytes + (std::size_t{64} << 10));
    beginBlockListJSON(list);
    bool sending = true;
    ReadOutcome read = readCheckedDSLText(text, [&](const BlockView& block) {
        addBlockJSON(list, block, true);  // the reader's texts are well-formed UTF-8
        if (list.Out.Size >= pieceBytes) {
            sending = send(textOf(list.Out));
            list.Out.Size = 0;
        }
        return sending;
    });
    if (sending) {
        endBlockListJSON(list);
        read.Stopped = !send(textOf(list.Out));
    }
    return read;
}

std::string encodeBlocksJSON(const std::vector<Block>& blocks) {
    BlockListJSON list;
    // Room for the records' keys and the texts with a share for escapes (every line feed of a
    // content grows by one byte), so the buffer is rarely moved while it grows.
    std::size_t estimate = 3;
    for (const Block& block : blocks) {
        const std::size_t text =
            block.Type.size() + block.Name.size() + block.Comments.size() + block.Content.size();
        estimate += 80 + text + text / 8;
    }
    roomFor(list.Out, estimate);
    beginBlockListJSON(list);
    for (const Block& block : blocks) {
        addBlockJSON(list, viewOf(block), false);
    }
    endBlockListJSON(list);
    // The answer is as large as the configuration: its room is reserved on large pages, where
    // the system offers them, before it is filled, so that filling it faults a few pages only.
    const std::string_view text = textOf(list.Out);
    std::string json;
    json.reserve(text.size());
    platform::preferLargePages(json.data(), json.capacity());
    json.append(text);
    return json;
}

}  // namespace zolm::dsl

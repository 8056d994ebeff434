#include "dsl/json.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "dsl/text.hpp"

namespace zolm::dsl {
namespace {

using Byte = unsigned char;

// For every ASCII byte, the escape it travels as, or nothing when it travels as itself.
constexpr std::array<std::string_view, 128> buildAsciiEscapes() {
    std::array<std::string_view, 128> escapes{};
    constexpr std::string_view controls[32] = {
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
    for (std::size_t c = 0; c < 32; ++c) {
        escapes[c] = controls[c];
    }
    escapes['"'] = "\\\"";
    escapes['\\'] = "\\\\";
    escapes['<'] = "\\u003c";
    escapes['>'] = "\\u003e";
    escapes['&'] = "\\u0026";
    return escapes;
}

constexpr std::array<std::string_view, 128> asciiEscapes = buildAsciiEscapes();

// Length of the sequence at `pos` when it travels as itself, 0 when it needs an escape: U+2028
// and U+2029 are escaped, and so is every byte that is not valid UTF-8 (as \ufffd).
std::size_t plainSequenceLength(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<Byte>(text[pos]);
    if (b0 >= 0xC2 && b0 <= 0xDF && pos + 1 < text.size() &&
        (static_cast<Byte>(text[pos + 1]) & 0xC0) == 0x80) {
        return 2;  // the common case: Cyrillic
    }
    const std::size_t length = validSequenceLengthAt(text, pos);
    if (length == 3 && b0 == 0xE2 && static_cast<Byte>(text[pos + 1]) == 0x80) {
        const auto b2 = static_cast<Byte>(text[pos + 2]);
        if (b2 == 0xA8 || b2 == 0xA9) {
            return 0;
        }
    }
    return length;
}

void appendEscapedString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t runStart = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<Byte>(text[pos]);
        if (b < 0x80) {
            if (asciiEscapes[b].empty()) {
                ++pos;
                continue;
            }
            out.append(text.data() + runStart, pos - runStart);
            out += asciiEscapes[b];
            runStart = ++pos;
            continue;
        }
        if (const std::size_t length = plainSequenceLength(text, pos)) {
            pos += length;
            continue;
        }
        out.append(text.data() + runStart, pos - runStart);
        if (validSequenceLengthAt(text, pos) == 3) {
            out += static_cast<Byte>(text[pos + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            pos += 3;
        } else {
            out += "\\ufffd";
            ++pos;
        }
        runStart = pos;
    }
    out.append(text.data() + runStart, pos - runStart);
    out += '"';
}

// Room for a record: its keys, punctuation, the number and a share for escapes (every line feed
// of a content grows by one byte), so the text is rarely moved while it grows.
std::size_t estimateSize(const std::vector<Block>& blocks) {
    std::size_t size = 3;
    for (const Block& block : blocks) {
        const std::size_t text =
            block.Type.size() + block.Name.size() + block.Comments.size() + block.Content.size();
        size += 80 + text + text / 8;
    }
    return size;
}

}  // namespace

std::string encodeBlocksJSON(const std::vector<Block>& blocks) {
    std::string out;
    out.reserve(estimateSize(blocks));
    out += '[';
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        out += i == 0 ? "{\"id\":" : ",{\"id\":";
        char number[24];
        const auto converted = std::to_chars(number, number + sizeof number, block.ID);
        out.append(number, converted.ptr);
        out += ",\"type\":";
        appendEscapedString(out, block.Type);
        out += ",\"name\":";
        appendEscapedString(out, block.Name);
        out += ",\"comments\":";
        appendEscapedString(out, block.Comments);
        out += ",\"content\":";
        appendEscapedString(out, block.Content);
        out += '}';
    }
    out += "]\n";
    return out;
}

}  // namespace zolm::dsl

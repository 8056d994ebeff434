#include "dsl/json.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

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

std::uint64_t load8(const char* p) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, sizeof chunk);
    return chunk;
}

constexpr std::uint64_t everyByte(Byte b) {
    return 0x0101010101010101ULL * b;
}

constexpr std::uint64_t highBits = everyByte(0x80);

// Whether any byte of the chunk is below `limit` (at most 0x80) or equal to `value`.
constexpr std::uint64_t bytesBelow(std::uint64_t chunk, Byte limit) {
    return (chunk - everyByte(limit)) & ~chunk & highBits;
}

constexpr std::uint64_t bytesEqual(std::uint64_t chunk, Byte value) {
    return bytesBelow(chunk ^ everyByte(value), 1);
}

// Eight bytes that all travel as themselves: ASCII without anything to escape, or four
// two-byte sequences (none of U+0080..U+07FF is escaped).
bool isPlainChunk(std::uint64_t chunk) {
    if ((chunk & highBits) == 0) {
        return (bytesBelow(chunk, 0x20) | bytesEqual(chunk, '"') | bytesEqual(chunk, '\\') |
                bytesEqual(chunk, '<') | bytesEqual(chunk, '>') | bytesEqual(chunk, '&')) == 0;
    }
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t shapeMask = 0xC0E0C0E0C0E0C0E0ULL;
    constexpr std::uint64_t shape = 0x80C080C080C080C0ULL;
    constexpr std::uint64_t leadBits = 0x001E001E001E001EULL;  // zero only for C0 and C1
    constexpr std::uint64_t laneHigh = 0x8000800080008000ULL;
    return (chunk & shapeMask) == shape &&
           (((chunk & leadBits) + 0x7FFF7FFF7FFF7FFFULL) & laneHigh) == laneHigh;
}

// The escape for the character at `pos`, which does not travel as itself, and its length.
std::pair<std::string_view, std::size_t> escapeAt(std::string_view text, std::size_t pos) {
    const auto b = static_cast<Byte>(text[pos]);
    if (b < 0x80) {
        return {asciiEscapes[b], 1};
    }
    if (validSequenceLengthAt(text, pos) == 3) {  // U+2028 or U+2029
        return {static_cast<Byte>(text[pos + 2]) == 0xA8 ? "\\u2028" : "\\u2029", 3};
    }
    return {"\\ufffd", 1};
}

std::size_t plainLengthAt(std::string_view text, std::size_t pos) {
    const auto b = static_cast<Byte>(text[pos]);
    if (b < 0x80) {
        return asciiEscapes[b].empty() ? 1 : 0;
    }
    return plainSequenceLength(text, pos);
}

void appendEscapedString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t runStart = 0;
    std::size_t pos = 0;
    const std::size_t size = text.size();
    while (pos < size) {
        if (pos + 8 <= size && isPlainChunk(load8(text.data() + pos))) {
            pos += 8;
            continue;
        }
        // A chunk that needs a closer look goes character by character.
        const std::size_t stop = std::min(pos + 8, size);
        while (pos < stop) {
            if (const std::size_t plain = plainLengthAt(text, pos)) {
                pos += plain;
                continue;
            }
            out.append(text.data() + runStart, pos - runStart);
            const auto [escape, length] = escapeAt(text, pos);
            out += escape;
            pos += length;
            runStart = pos;
        }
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

#include "dsl/text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zolm::dsl {
namespace {

using Byte = unsigned char;

Byte byteAt(std::string_view text, std::size_t pos) {
    return static_cast<Byte>(text[pos]);
}

bool isAsciiWhiteSpace(Byte b) {
    return (b >= 0x09 && b <= 0x0D) || b == 0x20;
}

// The multi-byte members of the set all start with C2, E1, E2 or E3.
bool isTwoByteWhiteSpace(Byte b0, Byte b1) {
    return b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0);
}

bool isThreeByteWhiteSpace(Byte b0, Byte b1, Byte b2) {
    switch (b0) {
        case 0xE1:  // U+1680
            return b1 == 0x9A && b2 == 0x80;
        case 0xE2:
            if (b1 == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
                return b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
            }
            return b1 == 0x81 && b2 == 0x9F;  // U+205F
        case 0xE3:                            // U+3000
            return b1 == 0x80 && b2 == 0x80;
        default:
            return false;
    }
}

bool isContinuation(Byte b) {
    return (b & 0xC0) == 0x80;
}

// Most bytes of a word (ASCII letters, Cyrillic) cannot start a white-space character; only
// these can.
constexpr std::array<bool, 256> buildWhiteSpaceStarts() {
    std::array<bool, 256> starts{};
    for (int b = 0; b <= 0x20; ++b) {
        starts[static_cast<std::size_t>(b)] = true;
    }
    for (const int b : {0xC2, 0xE1, 0xE2, 0xE3}) {
        starts[static_cast<std::size_t>(b)] = true;
    }
    return starts;
}

constexpr std::array<bool, 256> whiteSpaceStarts = buildWhiteSpaceStarts();

bool mayStartWhiteSpace(Byte b) {
    return whiteSpaceStarts[b];
}

std::uint64_t load8(const char* p) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, sizeof chunk);
    return chunk;
}

// Bit 7 of a byte of the result is set where the byte of `chunk` is below 0x21, or C2, or E0..E3:
// a superset of the bytes that may start white space. Only the lowest set bit is exact (a borrow
// can set bits above it), which is all a search for the first such byte needs.
std::uint64_t whiteSpaceStartBytes(std::uint64_t chunk) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & high; };
    return below(chunk, 0x21) | below(chunk ^ (ones * 0xC2), 1) | below(chunk ^ (ones * 0xE0), 4);
}

// How many of the eight bytes of `chunk` are known to be well-formed UTF-8 because they hold
// only ASCII and two-byte sequences (U+0080..U+07FF, Cyrillic among them), mixed in any order:
// 8, or 7 when the last byte starts a sequence that goes on past the chunk; 0 when the chunk
// needs the test character by character. Bit 7 of every byte carries the flags.
std::size_t asciiOrTwoByteRun(std::uint64_t chunk) {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    const std::uint64_t top = chunk & high;
    if (top == 0) {
        return 8;
    }
    const std::uint64_t bit6 = (chunk << 1) & high;
    const std::uint64_t bit5 = (chunk << 2) & high;
    const std::uint64_t continuation = top & ~bit6;  // 10xxxxxx
    const std::uint64_t lead = top & bit6 & ~bit5;   // 110xxxxx
    const std::uint64_t longer = top & bit6 & bit5;  // 111xxxxx: three- and four-byte forms
    // C0 and C1 would be overlong forms: a lead needs one of the bits 1E set.
    const std::uint64_t payload = ((chunk & 0x1E1E1E1E1E1E1E1EULL) + 0x7F7F7F7F7F7F7F7FULL) & high;
    const std::uint64_t leadsInside = lead & ~(0x80ULL << 56);
    if (longer != 0 || (lead & ~payload) != 0 || continuation != (leadsInside << 8)) {
        return 0;
    }
    return lead == leadsInside ? 8 : 7;
}

#ifdef __SSE2__
// How many bytes from `p` (the start of a character) are known to be well-formed UTF-8 by the
// test of asciiOrTwoByteRun, taken sixteen bytes at a time with a lead at the end of one chunk
// carried into the next; the count ends at a character boundary. Bit i of each mask stands for
// byte i of a chunk.
std::size_t asciiOrTwoByteSpan(const char* p, std::size_t size) {
    const __m128i payloadBits = _mm_set1_epi8(0x1E);
    std::size_t pos = 0;
    unsigned carry = 0;  // 1 when the byte before `pos` is a lead, its continuation not yet seen
    while (pos + 16 <= size) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
        const unsigned top = static_cast<unsigned>(_mm_movemask_epi8(chunk));
        if ((top | carry) == 0) {
            pos += 16;
            continue;
        }
        const __m128i shifted1 = _mm_add_epi8(chunk, chunk);
        const __m128i shifted2 = _mm_add_epi8(shifted1, shifted1);
        const unsigned bit6 = static_cast<unsigned>(_mm_movemask_epi8(shifted1));
        const unsigned bit5 = static_cast<unsigned>(_mm_movemask_epi8(shifted2));
        const unsigned continuation = top & ~bit6;  // 10xxxxxx
        const unsigned lead = top & bit6 & ~bit5;   // 110xxxxx
        const unsigned longer = top & bit6 & bit5;  // 111xxxxx: three- and four-byte forms
        // C0 and C1 would be overlong forms: a lead needs one of the bits 1E set.
        const unsigned noPayload = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_and_si128(chunk, payloadBits), _mm_setzero_si128())));
        if (longer != 0 || (lead & noPayload) != 0 ||
            continuation != (((lead << 1) | carry) & 0xFFFFU)) {
            break;
        }
        carry = lead >> 15;
        pos += 16;
    }
    return pos - carry;  // a lead whose continuation was not checked is left to the caller
}
#endif

}  // namespace

std::size_t whiteSpaceLengthAt(std::string_view text, std::size_t pos) {
    const std::size_t left = text.size() - pos;
    if (left == 0) {
        return 0;
    }
    const Byte b0 = byteAt(text, pos);
    if (b0 < 0x80) {
        return isAsciiWhiteSpace(b0) ? 1 : 0;
    }
    if (left >= 2 && isTwoByteWhiteSpace(b0, byteAt(text, pos + 1))) {
        return 2;
    }
    if (left >= 3 && isThreeByteWhiteSpace(b0, byteAt(text, pos + 1), byteAt(text, pos + 2))) {
        return 3;
    }
    return 0;
}

std::size_t whiteSpaceLengthBefore(std::string_view text, std::size_t end) {
    if (end == 0) {
        return 0;
    }
    const Byte last = byteAt(text, end - 1);
    if (last < 0x80) {
        return isAsciiWhiteSpace(last) ? 1 : 0;
    }
    if (!isContinuation(last) || end < 2) {
        return 0;
    }
    if (isTwoByteWhiteSpace(byteAt(text, end - 2), last)) {
        return 2;
    }
    if (end >= 3 && isThreeByteWhiteSpace(byteAt(text, end - 3), byteAt(text, end - 2), last)) {
        return 3;
    }
    return 0;
}

std::string_view trimLeadingWhiteSpace(std::string_view text) {
    std::size_t begin = 0;
    // Indentation, the common case, eight spaces at a time.
    constexpr std::uint64_t spaces = 0x2020202020202020ULL;
    while (begin + 8 <= text.size()) {
        const std::uint64_t other = load8(text.data() + begin) ^ spaces;
        if (other != 0) {
            begin += static_cast<std::size_t>(std::countr_zero(other)) / 8;
            break;
        }
        begin += 8;
    }
    while (begin < text.size() && text[begin] == ' ') {
        ++begin;
    }
    while (begin < text.size()) {
        const Byte b = byteAt(text, begin);
        if (!mayStartWhiteSpace(b)) {
            break;
        }
        const std::size_t n =
            b < 0x80 ? (isAsciiWhiteSpace(b) ? 1 : 0) : whiteSpaceLengthAt(text, begin);
        if (n == 0) {
            break;
        }
        begin += n;
    }
    return text.substr(begin);
}

std::string_view trimWhiteSpace(std::string_view text) {
    // No white-space character can run from the leading white space into the rest, so the end
    // is trimmed on its own.
    text = trimLeadingWhiteSpace(text);
    std::size_t end = text.size();
    while (end > 0) {
        const Byte b = byteAt(text, end - 1);
        const std::size_t n =
            b < 0x80 ? (isAsciiWhiteSpace(b) ? 1 : 0) : whiteSpaceLengthBefore(text, end);
        if (n == 0) {
            break;
        }
        end -= n;
    }
    return text.substr(0, end);
}

namespace {

// Where the first word of a trimmed text ends, and the length of the white space after it.
std::pair<std::size_t, std::size_t> firstWordEnd(std::string_view trimmed) {
    for (std::size_t pos = 0; pos < trimmed.size(); ++pos) {
        // Eight bytes at a time up to the first one that may start white space.
        while (pos + 8 <= trimmed.size()) {
            const std::uint64_t starts = whiteSpaceStartBytes(load8(trimmed.data() + pos));
            if (starts != 0) {
                pos += static_cast<std::size_t>(std::countr_zero(starts)) / 8;
                break;
            }
            pos += 8;
        }
        if (pos == trimmed.size() || !mayStartWhiteSpace(byteAt(trimmed, pos))) {
            continue;
        }
        if (byteAt(trimmed, pos) == ' ') {  // the usual end of a word
            return {pos, 1};
        }
        if (const std::size_t n = whiteSpaceLengthAt(trimmed, pos)) {
            return {pos, n};
        }
    }
    return {trimmed.size(), 0};
}

}  // namespace

std::string_view firstWord(std::string_view trimmed) {
    return trimmed.substr(0, firstWordEnd(trimmed).first);
}

FirstWord splitFirstWord(std::string_view trimmed) {
    const auto [end, gap] = firstWordEnd(trimmed);
    return {trimmed.substr(0, end), trimWhiteSpace(trimmed.substr(end + gap))};
}

std::string joinWords(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    appendJoinedWords(joined, text);
    return joined;
}

void appendJoinedWords(std::string& out, std::string_view text) {
    std::string_view rest = trimWhiteSpace(text);
    bool first = true;
    while (!rest.empty()) {
        const FirstWord split = splitFirstWord(rest);
        if (!first) {
            out += ' ';
        }
        first = false;
        out += split.Word;
        rest = split.Rest;
    }
}

std::size_t validSequenceLengthAt(std::string_view text, std::size_t pos) {
    const std::size_t left = text.size() - pos;
    const Byte b0 = byteAt(text, pos);
    if (b0 < 0x80) {
        return 1;
    }
    // Second-byte ranges exclude overlong forms, surrogates and code points above U+10FFFF.
    Byte low = 0x80;
    Byte high = 0xBF;
    std::size_t length = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < length) {
        return 0;
    }
    const Byte b1 = byteAt(text, pos + 1);
    if (b1 < low || b1 > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byteAt(text, pos + i))) {
            return 0;
        }
    }
    return length;
}

std::size_t findInvalidUtf8(std::string_view text) {
    std::size_t pos = 0;
    const std::size_t size = text.size();
    while (pos < size) {
        // Runs of ASCII or of two-byte sequences go sixteen or eight bytes at a time, the rest
        // character by character.
#ifdef __SSE2__
        pos += asciiOrTwoByteSpan(text.data() + pos, size - pos);
#endif
        if (pos + 8 <= size) {
            if (const std::size_t run = asciiOrTwoByteRun(load8(text.data() + pos))) {
                pos += run;
                continue;
            }
        }
        const std::size_t stop = std::min(pos + 8, size);
        while (pos < stop) {
            const Byte b0 = byteAt(text, pos);
            if (b0 < 0x80) {
                ++pos;
            } else if (b0 >= 0xC2 && b0 <= 0xDF && pos + 1 < size &&
                       isContinuation(byteAt(text, pos + 1))) {
                pos += 2;
            } else if (const std::size_t n = validSequenceLengthAt(text, pos)) {
                pos += n;
            } else {
                return pos;
            }
        }
    }
    return std::string_view::npos;
}

void appendRepairedUtf8(std::string& out, std::string_view text) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::size_t runStart = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t n = validSequenceLengthAt(text, pos);
        if (n != 0) {
            pos += n;
            continue;
        }
        out.append(text.substr(runStart, pos - runStart));
        out.append(replacement);
        ++pos;
        runStart = pos;
    }
    out.append(text.substr(runStart));
}

}  // namespace zolm::dsl

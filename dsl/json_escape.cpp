#include "dsl/json_escape.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "dsl/text.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The same escapes padded to eight bytes, so that each is written with one store of a fixed
// size instead of a copy of a size known only at run time: the LF of every line takes this way.
// The room of escapedRoom leaves place for the two bytes written past the longest escape.
struct PaddedEscape {
    std::array<char, 8> Bytes{};
    std::size_t Size = 0;
};

constexpr std::array<PaddedEscape, 128> buildPaddedEscapes() {
    std::array<PaddedEscape, 128> padded{};
    const std::array<std::string_view, 128> escapes = buildAsciiEscapes();
    for (std::size_t b = 0; b < 128; ++b) {
        const std::string_view escape = escapes[b];
        for (std::size_t i = 0; i < escape.size(); ++i) {
            padded[b].Bytes[i] = escape[i];
        }
        padded[b].Size = escape.size();
    }
    return padded;
}

constexpr std::array<PaddedEscape, 128> paddedEscapes = buildPaddedEscapes();

// The first byte of U+2028 and U+2029 (E2 80 A8, E2 80 A9); in well-formed text it is the only
// byte above 0x7F that may start something to escape.
constexpr Byte lineSeparatorLead = 0xE2;

// Bytes that stop a run of well-formed text copied as it is.
constexpr std::array<bool, 256> buildStops() {
    std::array<bool, 256> stops{};
    for (std::size_t b = 0; b < 128; ++b) {
        stops[b] = !asciiEscapes[b].empty();
    }
    stops[lineSeparatorLead] = true;
    return stops;
}

constexpr std::array<bool, 256> stops = buildStops();

char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Writes what the stop byte at `pos` of well-formed text travels as; returns the position after
// the bytes it stands for.
std::size_t writeStop(char*& out, std::string_view text, std::size_t pos) {
    const auto b = static_cast<Byte>(text[pos]);
    if (b < 0x80) {
        const PaddedEscape& escape = paddedEscapes[b];
        std::memcpy(out, escape.Bytes.data(), escape.Bytes.size());
        out += escape.Size;
        return pos + 1;
    }
    // A lead E2 is followed by two more bytes in well-formed text.
    if (static_cast<Byte>(text[pos + 1]) == 0x80) {
        const auto last = static_cast<Byte>(text[pos + 2]);
        if (last == 0xA8 || last == 0xA9) {
            out = put(out, last == 0xA8 ? "\\u2028" : "\\u2029");
            return pos + 3;
        }
    }
    *out++ = static_cast<char>(b);
    return pos + 1;
}

// Copies bytes from `pos` up to the next stop byte or the end; returns where it stopped.
std::size_t copyPlainRun(char*& out, std::string_view text, std::size_t pos) {
    const std::size_t start = pos;
    while (pos < text.size() && !stops[static_cast<Byte>(text[pos])]) {
        ++pos;
    }
    out = put(out, text.substr(start, pos - start));
    return pos;
}

}  // namespace

char* escapeValidUtf8Plain(char* out, std::string_view text) {
    std::size_t pos = 0;
    while ((pos = copyPlainRun(out, text, pos)) < text.size()) {
        pos = writeStop(out, text, pos);
    }
    return out;
}

#ifdef __SSE2__
// Each chunk of sixteen bytes is written out whole before it is looked at; when it holds a stop
// byte, the output goes on from that byte and overwrites what was written after it.
char* escapeValidUtf8Sse2(char* out, std::string_view text) {
    const __m128i belowSpace = _mm_set1_epi8(0x1F);
    const __m128i bit1 = _mm_set1_epi8(0x02);
    const __m128i angle = _mm_set1_epi8('>');  // '<' | 2 and '>' | 2
    const __m128i bit2 = _mm_set1_epi8(0x04);
    const __m128i quoteOrAmp = _mm_set1_epi8('&');  // '"' | 4 and '&' | 4
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lead = _mm_set1_epi8(static_cast<char>(lineSeparatorLead));
    std::size_t pos = 0;
    while (text.size() - pos >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(chunk, belowSpace), chunk),
                         _mm_cmpeq_epi8(_mm_or_si128(chunk, bit1), angle)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(chunk, bit2), quoteOrAmp),
                                      _mm_cmpeq_epi8(chunk, backslash)),
                         _mm_cmpeq_epi8(chunk, lead)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask == 0) {
            pos += 16;
            out += 16;
            continue;
        }
        const auto plain = static_cast<std::size_t>(std::countr_zero(mask));
        out += plain;
        pos = writeStop(out, text, pos + plain);
    }
    return escapeValidUtf8Plain(out, text.substr(pos));
}
#endif

void appendEscaped(TextBuffer& out, std::string_view text, bool knownValid) {
    // Slices of bounded size, so that a huge text never asks for six times its size at once;
    // each ends at the start of a character.
    constexpr std::size_t slice = std::size_t{64} << 10;
    while (!text.empty()) {
        std::size_t valid = knownValid ? text.size() : findInvalidUtf8(text);
        if (valid == std::string_view::npos) {
            valid = text.size();
        }
        std::size_t pos = 0;
        while (pos < valid) {
            std::size_t end = std::min(valid, pos + slice);
            while (end < valid && (static_cast<Byte>(text[end]) & 0xC0) == 0x80) {
                ++end;
            }
            const std::string_view part = text.substr(pos, end - pos);
            char* at = roomFor(out, escapedRoom(part.size()));
#ifdef __SSE2__
            const char* done = escapeValidUtf8Sse2(at, part);
#else
            const char* done = escapeValidUtf8Plain(at, part);
#endif
            out.Size += static_cast<std::size_t>(done - at);
            pos = end;
        }
        if (valid == text.size()) {
            return;
        }
        appendText(out, "\\ufffd");
        text.remove_prefix(valid + 1);
    }
}

}  // namespace zolm::dsl

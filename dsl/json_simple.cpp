#include "dsl/json_simple.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "dsl/beside.hpp"
#include "dsl/text.hpp"
#include "platform/platform.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zolm::dsl {
namespace {

using Byte = unsigned char;

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

enum class Key { ID, Type, Name, Comments, Content };

std::string_view& fieldOf(BlockView& block, Key key) {
    switch (key) {
        case Key::Type:
            return block.Type;
        case Key::Name:
            return block.Name;
        case Key::Comments:
            return block.Comments;
        default:
            return block.Content;
    }
}

// One walk over a body in the simple form. Without Write it only tells whether the body is in
// that form; with Write (on a body known to be) it writes each decoded text at Out, which is the
// body itself: Written never passes Pos, as no decoded text is longer than its JSON.
template <bool Write>
struct SimpleReader {
    const char* In = nullptr;
    std::size_t Size = 0;
    std::size_t Pos = 0;
    char* Out = nullptr;
    std::size_t Written = 0;
    std::vector<BlockView>* Blocks = nullptr;

    void skipSpace() {
        while (Pos < Size && isJsonSpace(In[Pos])) {
            ++Pos;
        }
    }

    bool take(char c) {
        if (Pos < Size && In[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }

    void put(const char* bytes, std::size_t count) {
        if constexpr (Write) {
            std::memmove(Out + Written, bytes, count);
            Written += count;
        }
    }

    std::optional<Key> key() {
        if (!take('"')) {
            return std::nullopt;
        }
        const std::size_t start = Pos;
        while (Pos < Size && In[Pos] != '"' && In[Pos] != '\\' && Pos - start <= 8) {
            ++Pos;
        }
        if (!take('"')) {
            return std::nullopt;
        }
        const std::string_view name(In + start, Pos - 1 - start);
        constexpr std::pair<std::string_view, Key> keys[] = {{"id", Key::ID},
                                                             {"type", Key::Type},
                                                             {"name", Key::Name},
                                                             {"comments", Key::Comments},
                                                             {"content", Key::Content}};
        for (const auto& [text, key] : keys) {
            if (name == text) {
                return key;
            }
        }
        return std::nullopt;
    }

    // An integer without fraction or exponent, of at most 18 digits (always within 64 bits).
    bool integer(std::int64_t& value) {
        const bool negative = take('-');
        std::int64_t number = 0;
        std::size_t digits = 0;
        if (Pos < Size && In[Pos] == '0') {
            ++Pos;
            digits = 1;
        } else {
            while (Pos < Size && isDigit(In[Pos])) {
                if (digits == 18) {
                    return false;
                }
                number = number * 10 + (In[Pos] - '0');
                ++Pos;
                ++digits;
            }
        }
        if (digits == 0 || (Pos < Size && (isDigit(In[Pos]) || In[Pos] == '.' || In[Pos] == 'e' ||
                                           In[Pos] == 'E'))) {
            return false;
        }
        value = negative ? -number : number;
        return true;
    }

    // Moves on to the next quotation mark, backslash or control character, passing the bytes
    // before it on to the output; false at the end of the input.
    bool passPlain() {
#ifdef __SSE2__
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i belowSpace = _mm_set1_epi8(0x1F);
        while (Size - Pos >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + Pos));
            const __m128i stops = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                _mm_cmpeq_epi8(_mm_min_epu8(chunk, belowSpace), chunk));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
            const std::size_t plain = mask == 0 ? 16 : std::countr_zero(mask);
            if constexpr (Write) {
                // The whole chunk may be stored where that overwrites only bytes read already.
                if (mask == 0 || Pos - Written >= 16) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Written), chunk);
                } else {
                    std::memmove(Out + Written, In + Pos, plain);
                }
                Written += plain;
            }
            Pos += plain;
            if (mask != 0) {
                return true;
            }
        }
#endif
        const std::size_t start = Pos;
        while (Pos < Size && In[Pos] != '"' && In[Pos] != '\\' &&
               static_cast<Byte>(In[Pos]) >= 0x20) {
            ++Pos;
        }
        put(In + start, Pos - start);
        return Pos < Size;
    }

    // The escape at Pos (a backslash); false for one outside the simple form.
    bool escape() {
        if (Size - Pos < 2) {
            return false;
        }
        char plain = 0;
        switch (In[Pos + 1]) {
            case '"':
            case '\\':
            case '/':
                plain = In[Pos + 1];
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u':
                return unitEscape();
            default:
                return false;
        }
        Pos += 2;
        put(&plain, 1);
        return true;
    }

    bool unitEscape() {
        if (Size - Pos < 6) {
            return false;
        }
        unsigned unit = 0;
        for (std::size_t i = 2; i < 6; ++i) {
            const int digit = hexDigitValue(In[Pos + i]);
            if (digit < 0) {
                return false;
            }
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            return false;  // surrogate halves go to the parser
        }
        char bytes[3];
        std::size_t length = 1;
        if (unit < 0x80) {
            bytes[0] = static_cast<char>(unit);
        } else if (unit < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (unit >> 6));
            bytes[1] = static_cast<char>(0x80 | (unit & 0x3F));
            length = 2;
        } else {
            bytes[0] = static_cast<char>(0xE0 | (unit >> 12));
            bytes[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (unit & 0x3F));
            length = 3;
        }
        Pos += 6;
        put(bytes, length);
        return true;
    }

    bool text(std::string_view& value) {
        if (!take('"')) {
            return false;
        }
        const std::size_t start = Written;
        for (;;) {
            if (!passPlain()) {
                return false;
            }
            if (In[Pos] == '"') {
                ++Pos;
                if constexpr (Write) {
                    value = std::string_view(Out + start, Written - start);
                }
                return true;
            }
            if (In[Pos] != '\\' || !escape()) {
                return false;  // a control character, or an escape the parser must judge
            }
        }
    }

    bool record() {
        if (!take('{')) {
            return false;
        }
        BlockView block;
        skipSpace();
        if (!take('}')) {
            for (;;) {
                const std::optional<Key> field = key();
                skipSpace();
                if (!field || !take(':')) {
                    return false;
                }
                skipSpace();
                std::string_view text;
                if (*field == Key::ID ? !integer(block.ID) : !this->text(text)) {
                    return false;
                }
                if (*field != Key::ID) {
                    fieldOf(block, *field) = text;
                }
                skipSpace();
                if (take(',')) {
                    skipSpace();
                    continue;
                }
                if (take('}')) {
                    break;
                }
                return false;
            }
        }
        if constexpr (Write) {
            Blocks->push_back(block);
        }
        return true;
    }

    bool list() {
        skipSpace();
        if (!take('[')) {
            return false;
        }
        skipSpace();
        if (take(']')) {
            return true;
        }
        return records();
    }

    // Records separated by commas, then "]".
    bool records() {
        for (;;) {
            if (!record()) {
                return false;
            }
            skipSpace();
            if (take(',')) {
                skipSpace();
                continue;
            }
            return take(']');
        }
    }

    // The first part of a list cut in two: "[" and records separated by commas, the last one
    // ending exactly at the part's end.
    bool firstPart() {
        skipSpace();
        if (!take('[')) {
            return false;
        }
        skipSpace();
        for (;;) {
            if (!record()) {
                return false;
            }
            if (Pos == Size) {
                return true;
            }
            skipSpace();
            if (!take(',')) {
                return false;
            }
            skipSpace();
        }
    }

    // The last part of a list cut in two: records separated by commas, "]" and white space to
    // the part's end.
    bool lastPart() {
        if (!records()) {
            return false;
        }
        skipSpace();
        return Pos == Size;
    }
};

// A body cut in two at a record boundary: the first part, up to FirstEnd, ends with a record's
// "}"; the second, from SecondStart, starts with the next record's "{"; the comma between them
// belongs to neither.
struct Halves {
    std::size_t FirstEnd = 0;
    std::size_t SecondStart = 0;
};

// The record boundary "},{\"" nearest to the middle of the body. Inside a text a quotation mark
// stands escaped, so in a body of the simple form those bytes are the end of one record and the
// start of the next; a body of another form fails the check of a part, and is then judged whole.
std::optional<Halves> halvesOf(std::string_view body) {
    constexpr std::string_view boundary = "},{\"";
    const std::size_t middle = body.size() / 2;
    const std::size_t after = body.find(boundary, middle);
    const std::size_t before = body.rfind(boundary, middle);
    std::size_t at = after;
    if (after == std::string_view::npos ||
        (before != std::string_view::npos && middle - before < after - middle)) {
        at = before;
    }
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return Halves{.FirstEnd = at + 1, .SecondStart = at + 2};
}

// Reads a part of a list cut in two, the first or the last, with `reader`; whether it is of the
// simple form.
template <bool First, class Reader>
bool readPart(Reader& reader) {
    if constexpr (First) {
        return reader.firstPart();
    } else {
        return reader.lastPart();
    }
}

template <bool First>
bool isSimplePart(std::string_view part) {
    SimpleReader<false> reader{.In = part.data(), .Size = part.size()};
    return readPart<First>(reader) && isValidUtf8(part);
}

// Decodes the `size` bytes at `part` in place (they are known to be a part of the simple form)
// into `blocks`.
template <bool First>
void decodePart(char* part, std::size_t size, std::vector<BlockView>& blocks) {
    SimpleReader<true> reader{.In = part, .Size = size, .Out = part, .Blocks = &blocks};
    readPart<First>(reader);
}

}  // namespace

void reserveViewsFor(std::vector<BlockView>& views, std::size_t bodyBytes) {
    views.reserve(bodyBytes / 256 + 16);
    platform::preferLargePages(views.data(), views.capacity() * sizeof(BlockView));
}

bool isSimpleBlockList(std::string_view body) {
    SimpleReader<false> reader{.In = body.data(), .Size = body.size()};
    if (!reader.list()) {
        return false;
    }
    reader.skipSpace();
    return reader.Pos == body.size() && isValidUtf8(body.substr(0, reader.Pos));
}

bool decodeSimpleBlockListInTwo(DecodedBlocks& decoded, std::size_t fromBytes) {
    std::string& body = *decoded.Body;
    if (body.size() < fromBytes) {
        return false;
    }
    const std::optional<Halves> halves = halvesOf(body);
    if (!halves) {
        return false;
    }
    const std::string_view whole = body;
    const std::size_t secondSize = body.size() - halves->SecondStart;
    const auto [firstSimple, secondSimple] =
        besideThis([&] { return isSimplePart<false>(whole.substr(halves->SecondStart)); },
                   [&] { return isSimplePart<true>(whole.substr(0, halves->FirstEnd)); });
    if (!firstSimple || !secondSimple) {
        return false;
    }
    decoded.Blocks.clear();
    reserveViewsFor(decoded.Blocks, body.size());
    std::vector<BlockView> second;
    besideThis(
        [&] {
            reserveViewsFor(second, secondSize);
            decodePart<false>(body.data() + halves->SecondStart, secondSize, second);
            return true;
        },
        [&] {
            decodePart<true>(body.data(), halves->FirstEnd, decoded.Blocks);
            return true;
        });
    decoded.Blocks.insert(decoded.Blocks.end(), second.begin(), second.end());
    return true;
}

void decodeSimpleBlockList(DecodedBlocks& decoded) {
    std::string& body = *decoded.Body;
    decoded.Blocks.clear();
    reserveViewsFor(decoded.Blocks, body.size());
    SimpleReader<true> reader{
        .In = body.data(), .Size = body.size(), .Out = body.data(), .Blocks = &decoded.Blocks};
    reader.list();
}

}  // namespace zolm::dsl

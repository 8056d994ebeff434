#include "dsl/keywords.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsl/text.hpp"

namespace zolm::dsl {
namespace {

struct Keyword {
    std::string_view Word;
    KeywordKind Kind;
};

using enum KeywordKind;

struct TypeCloser {
    std::string_view Type;
    std::string_view Closer;
};

// declaredKeywords, closersByType and otherCloser, made from dsl/language.json at build time.
#include "dsl/keyword_table.inc"

constexpr std::size_t longestKeyword = std::ranges::max(declaredKeywords, {}, [](const Keyword& k) {
                                           return k.Word.size();
                                       }).Word.size();

// classifyFirstWord passes over texts shorter than any keyword.
constexpr std::size_t shortestKeyword =
    std::ranges::min(declaredKeywords, {}, [](const Keyword& k) {
        return k.Word.size();
    }).Word.size();
static_assert(shortestKeyword >= 3);

// The keywords ordered by byte length, and for every length the range of them that has it, so a
// lookup compares a word with at most the few keywords of its own length (four at most).
struct LengthIndex {
    std::array<Keyword, declaredKeywords.size()> ByLength{};
    std::array<std::size_t, longestKeyword + 2> Start{};
};

constexpr LengthIndex buildLengthIndex() {
    LengthIndex index;
    index.ByLength = declaredKeywords;
    std::ranges::sort(index.ByLength, {}, [](const Keyword& k) { return k.Word.size(); });
    std::size_t next = 0;
    for (std::size_t length = 0; length < index.Start.size(); ++length) {
        index.Start[length] = next;
        while (next < index.ByLength.size() && index.ByLength[next].Word.size() == length) {
            ++next;
        }
    }
    return index;
}

constexpr LengthIndex lengthIndex = buildLengthIndex();

// The keywords by their first letter. Every keyword begins with a capital Cyrillic letter (D0 90
// to D0 AF, Ё is D0 81) or with "A", and is at least three bytes long; a letter begins at most
// seven of them ("К": КОЛЛЕКЦИЯ and the six closers).
constexpr std::size_t maxPerLetter = 8;

struct LetterBucket {
    std::array<std::uint8_t, maxPerLetter> Keywords{};  // indexes into declaredKeywords
    std::size_t Count = 0;
};

// Bucket 0..63: the second byte of a D0 letter less 0x80; bucket 64: "A".
constexpr std::size_t latinBucket = 64;

constexpr std::size_t bucketOf(unsigned char first, unsigned char second) {
    if (first == 0xD0 && second >= 0x80 && second < 0xC0) {
        return second - 0x80;
    }
    return first == 'A' ? latinBucket : latinBucket + 1;  // the last: no keyword
}

constexpr std::array<LetterBucket, latinBucket + 2> buildLetterBuckets() {
    std::array<LetterBucket, latinBucket + 2> buckets{};
    for (std::size_t i = 0; i < declaredKeywords.size(); ++i) {
        const std::string_view word = declaredKeywords[i].Word;
        LetterBucket& bucket = buckets[bucketOf(static_cast<unsigned char>(word[0]),
                                                static_cast<unsigned char>(word[1]))];
        bucket.Keywords[bucket.Count++] = static_cast<std::uint8_t>(i);
    }
    return buckets;
}

// The first eight bytes of every keyword as one number in memory order (the keywords shorter than
// that, "ПРИ" and "API", padded with zero bytes), so that one comparison tells most lines
// apart from a keyword with the same first letter ("ПОЛЕ" from "ПОЛЬЗОВАТЕЛЬ").
static_assert(std::endian::native == std::endian::little);

constexpr std::array<std::uint64_t, declaredKeywords.size()> buildPrefixes() {
    std::array<std::uint64_t, declaredKeywords.size()> prefixes{};
    for (std::size_t i = 0; i < declaredKeywords.size(); ++i) {
        const std::string_view word = declaredKeywords[i].Word;
        for (std::size_t b = 0; b < 8 && b < word.size(); ++b) {
            prefixes[i] |= std::uint64_t{static_cast<unsigned char>(word[b])} << (8 * b);
        }
    }
    return prefixes;
}

constexpr std::array<std::uint64_t, declaredKeywords.size()> prefixes = buildPrefixes();

// Which bytes of the first eight of a line its keyword's prefix stands for.
constexpr std::array<std::uint64_t, declaredKeywords.size()> buildPrefixMasks() {
    std::array<std::uint64_t, declaredKeywords.size()> masks{};
    for (std::size_t i = 0; i < declaredKeywords.size(); ++i) {
        const std::size_t size = declaredKeywords[i].Word.size();
        masks[i] = size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    }
    return masks;
}

constexpr std::array<std::uint64_t, declaredKeywords.size()> prefixMasks = buildPrefixMasks();

std::uint64_t load8(const char* p) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

constexpr std::array<LetterBucket, latinBucket + 2> letterBuckets = buildLetterBuckets();
static_assert(letterBuckets[latinBucket + 1].Count == 0);

// Whether the text begins with the word as its whole first word.
bool beginsWithWord(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && std::memcmp(text.data(), word.data(), word.size()) == 0 &&
           (text.size() == word.size() || whiteSpaceLengthAt(text, word.size()) > 0);
}

}  // namespace

KeywordKind classifyKeyword(std::string_view word) {
    const std::size_t length = word.size();
    if (length > longestKeyword) {
        return None;
    }
    const std::size_t end = lengthIndex.Start[length + 1];
    for (std::size_t i = lengthIndex.Start[length]; i < end; ++i) {
        if (lengthIndex.ByLength[i].Word == word) {
            return lengthIndex.ByLength[i].Kind;
        }
    }
    return None;
}

KeywordKind classifyFirstWord(std::string_view unindented) {
    if (unindented.size() < 3) {
        return None;  // no keyword is shorter (shortestKeyword)
    }
    const LetterBucket& bucket = letterBuckets[bucketOf(static_cast<unsigned char>(unindented[0]),
                                                        static_cast<unsigned char>(unindented[1]))];
    const bool long8 = unindented.size() >= 8;
    const std::uint64_t start = long8 ? load8(unindented.data()) : 0;
    for (std::size_t i = 0; i < bucket.Count; ++i) {
        const std::size_t index = bucket.Keywords[i];
        const Keyword& keyword = declaredKeywords[index];
        // With eight bytes at hand, a keyword is passed over on one comparison: of its first
        // eight bytes, or of all its bytes when it is shorter.
        if (long8 && (start & prefixMasks[index]) != prefixes[index]) {
            continue;
        }
        if (beginsWithWord(unindented, keyword.Word)) {
            return keyword.Kind;
        }
    }
    return None;
}

bool isRootOpener(std::string_view word) {
    return classifyKeyword(word) == RootOpener;
}

bool isNestedOpener(std::string_view word) {
    return classifyKeyword(word) == NestedOpener;
}

bool isCloser(std::string_view word) {
    return classifyKeyword(word) == Closer;
}

std::string_view getCloserForType(std::string_view type) {
    for (const TypeCloser& entry : closersByType) {
        if (entry.Type == type) {
            return entry.Closer;
        }
    }
    return otherCloser;
}

}  // namespace zolm::dsl

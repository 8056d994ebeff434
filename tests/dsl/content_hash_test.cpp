// The content hash behind the configuration file's ETag: the same bytes always give the same
// hash however they arrive, and a change of any byte, of the length or of the order of words
// gives another.
#include "dsl/content_hash.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zolm::dsl {
namespace {

std::string randomBytes(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

ContentHash hashInPieces(std::string_view text, const std::vector<std::size_t>& cuts) {
    HashState state;
    std::size_t start = 0;
    for (std::size_t cut : cuts) {
        updateHash(state, text.substr(start, cut - start));
        start = cut;
    }
    updateHash(state, text.substr(start));
    return finishHash(state);
}

TEST(ContentHash, AnySplitOfTheBytesGivesTheHashOfTheWhole) {
    std::mt19937_64 random(7);
    // Around the 32-byte stripe and the 8-byte word, and well past them.
    for (std::size_t size : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 100, 257}) {
        const std::string text = randomBytes(random, size);
        const ContentHash whole = hashContent(text);
        for (std::size_t cut = 0; cut <= size; ++cut) {
            EXPECT_EQ(hashInPieces(text, {cut}), whole) << size << " cut at " << cut;
            for (std::size_t second = cut; second <= size; second += 5) {
                EXPECT_EQ(hashInPieces(text, {cut, second}), whole)
                    << size << " cut at " << cut << " and " << second;
            }
        }
        // Byte by byte, with empty pieces between.
        HashState state;
        for (char c : text) {
            updateHash(state, {});
            updateHash(state, std::string_view(&c, 1));
        }
        EXPECT_EQ(finishHash(state), whole) << size;
    }
}

TEST(ContentHash, EveryChangeOfOneByteChangesBothHalves) {
    std::mt19937_64 random(11);
    for (std::size_t size : {1, 8, 31, 32, 45, 96, 200}) {
        const std::string text = randomBytes(random, size);
        const ContentHash original = hashContent(text);
        for (std::size_t at = 0; at < size; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string changed = text;
                changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
                const ContentHash hash = hashContent(changed);
                EXPECT_NE(hash.High, original.High) << size << " byte " << at << " bit " << bit;
                EXPECT_NE(hash.Low, original.Low) << size << " byte " << at << " bit " << bit;
            }
        }
    }
}

TEST(ContentHash, TellsApartTextsThatOnlyTheLengthOrTheOrderOfWordsSeparates) {
    // Zero bytes at the end look like the padding of the last word; only the length differs.
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (std::size_t size = 0; size <= 200; ++size) {
        const ContentHash hash = hashContent(std::string(size, '\0'));
        EXPECT_TRUE(seen.insert({hash.High, hash.Low}).second) << size << " zero bytes";
    }
    // The same words in another order, within a stripe and across stripes.
    const std::string a(8, 'a');
    const std::string b(8, 'b');
    const std::string c(32, 'c');
    EXPECT_NE(hashContent(a + b), hashContent(b + a));
    EXPECT_NE(hashContent(c + a + b), hashContent(c + b + a));
    EXPECT_NE(hashContent(c + a), hashContent(a + c));
    // Two lines exchanged: the same bytes, the same size.
    EXPECT_NE(hashContent("ПОЛЕ Номер СТРОКА\nПОЛЕ Дата ДАТА\n"),
              hashContent("ПОЛЕ Дата ДАТА\nПОЛЕ Номер СТРОКА\n"));
}

TEST(ContentHash, GivesEveryOneOfManyDifferentTextsAHashOfItsOwn) {
    std::mt19937_64 random(13);
    std::set<std::string> texts;
    while (texts.size() < 100000) {
        texts.insert(randomBytes(random, 2 + random() % 80));
    }
    std::set<std::pair<std::uint64_t, std::uint64_t>> hashes;
    std::set<std::uint64_t> highs;
    std::set<std::uint64_t> lows;
    for (const std::string& text : texts) {
        const ContentHash hash = hashContent(text);
        hashes.insert({hash.High, hash.Low});
        highs.insert(hash.High);
        lows.insert(hash.Low);
    }
    EXPECT_EQ(hashes.size(), texts.size());
    // Each half alone tells them apart as well.
    EXPECT_EQ(highs.size(), texts.size());
    EXPECT_EQ(lows.size(), texts.size());
}

TEST(ContentHash, IsWrittenAs32LowercaseHexDigits) {
    EXPECT_EQ(hashText({0x0123456789abcdef, 0xfedcba9876543210}),
              "0123456789abcdeffedcba9876543210");
    EXPECT_EQ(hashText({}), std::string(32, '0'));
}

}  // namespace
}  // namespace zolm::dsl

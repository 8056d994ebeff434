/*
 * Checks the text helpers under the reader and writer at the level of code points and bytes. The
 * white space half runs each function over a full set of separators and over a list of lookalikes,
 * so both edges of the set are pinned. The UTF-8 half checks where the first malformed sequence
 * starts, then how malformed bytes are replaced. Offsets and lengths are in bytes throughout.
 */
#include "dsl/text.hpp"

#include <gtest/gtest.h>

#include "utf8_encoding.hpp"

#include <string>
#include <vector>

namespace zolm::dsl {
namespace {

using fixtures::utf8;

// The 25 characters with the Unicode White_Space property: 14 listed, and the run U+2000 to U+200A
// added by the loop. Line feeds belong to it too, so trimming also removes line ends.
std::vector<char32_t> whiteSpaceSet() {
    std::vector<char32_t> set = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c = 0x2000; c <= 0x200A; ++c) {
        set.push_back(c);
    }
    return set;
}

// Characters next to the set, or easily taken for white space, that belong to words.
const std::vector<char32_t> wordCharacters = {
    0x00,   0x1C,   0x1F,   0x7F,   0x80,   0x84,   0x86,   0xA1,   0x180E,    0x1FFF,
    0x200B, 0x200C, 0x2027, 0x202A, 0x2060, 0x205E, 0x3001, 0xFEFF, 0x1680 + 1};

// White space is doubled at the start and between words to show that whole runs are consumed, not
// single characters.
TEST(WhiteSpace, EveryMemberTrimsAndSeparatesWords) {
    for (const char32_t c : whiteSpaceSet()) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
        const std::string ws = utf8(c);
        // Trimming touches only the ends; the separator between a and b stays as it was, unlike in
        // joinWords, which turns it into a plain space.
        EXPECT_EQ(trimWhiteSpace(ws + ws + "a" + ws + "b" + ws), "a" + ws + "b");
        const std::string line = "КОНЕЦ" + ws + ws + "имя" + ws + "два";
        const FirstWord split = splitFirstWord(line);
        EXPECT_EQ(split.Word, "КОНЕЦ");
        // The run after the first word is dropped, but separators further on stay, so a name keeps
        // its own spacing.
        EXPECT_EQ(split.Rest, "имя" + ws + "два");
        EXPECT_EQ(joinWords(ws + "a" + ws + ws + "b" + ws), "a b");
        // The result is a length in bytes: 1 for a tab, 3 for U+3000. Its counterpart below looks
        // back from an end offset.
        EXPECT_EQ(whiteSpaceLengthAt(ws, 0), ws.size());
        EXPECT_EQ(whiteSpaceLengthBefore(ws, ws.size()), ws.size());
    }
}

// If one of these counted as white space, КОНЕЦ followed by it would be read as a closer.
TEST(WhiteSpace, OtherCharactersBelongToWords) {
    for (const char32_t c : wordCharacters) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
        const std::string ch = utf8(c);
        EXPECT_EQ(trimWhiteSpace(" " + ch + "a" + ch + " "), ch + "a" + ch);
        const std::string word = "КОНЕЦ" + ch;
        EXPECT_EQ(splitFirstWord(word).Word, word);
        EXPECT_EQ(joinWords("a" + ch + "b"), "a" + ch + "b");
    }
}

// Covers input that is empty or all white space, which must give an empty result, and a word with
// nothing after it, which leaves Rest empty.
TEST(WhiteSpace, TrimAndJoinEdgeCases) {
    EXPECT_EQ(trimWhiteSpace(""), "");
    EXPECT_EQ(trimWhiteSpace(" \t\r\n\u00A0\u3000"), "");
    EXPECT_EQ(trimWhiteSpace("  a  b  "), "a  b");
    EXPECT_EQ(joinWords("  МЕНЮ\tГлавное   меню  "), "МЕНЮ Главное меню");
    EXPECT_EQ(joinWords(" \t "), "");
    const FirstWord single = splitFirstWord("МЕНЮ");
    EXPECT_EQ(single.Word, "МЕНЮ");
    EXPECT_EQ(single.Rest, "");
}

struct Utf8Case {
    std::string Name;
    std::string Text;
    // A byte offset of the sequence's lead byte, not of the byte that breaks it.
    std::size_t FirstInvalid;  // npos for valid text

    friend void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.Name; }
};

class Utf8Validity : public testing::TestWithParam<Utf8Case> {};

// Both functions are held to the same expectation, so they can't drift apart.
TEST_P(Utf8Validity, FindsTheFirstByteOutsideAWellFormedSequence) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(findInvalidUtf8(c.Text), c.FirstInvalid);
    EXPECT_EQ(isValidUtf8(c.Text), c.FirstInvalid == std::string::npos);
}

constexpr std::size_t valid = std::string::npos;
const std::string ascii9 = "012345678";  // longer than one eight-byte step

// Ж takes two bytes, so a fault after three of them is expected at 6 and after four at 8. A fault
// after ascii9 is at 9, past the first eight-byte step. Where a letter follows an escape, the
// literal is split, because "\x82A" would be read as one longer escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Validity,
    testing::Values(Utf8Case{"Empty", "", valid}, Utf8Case{"Ascii", ascii9 + ascii9, valid},
                    Utf8Case{"Cyrillic", "ОТЧЁТ ДОКУМЕНТ", valid},
                    Utf8Case{"FourBytes", ascii9 + "\xF0\x9F\x98\x80", valid},
                    Utf8Case{"Highest", "\xF4\x8F\xBF\xBF", valid},
                    Utf8Case{"BeforeSurrogates", "\xED\x9F\xBF", valid},
                    Utf8Case{"LoneContinuation", ascii9 + "\x80", 9},
                    Utf8Case{"OverlongTwoBytes", "ab\xC0\x80", 2},
                    Utf8Case{"OverlongC1", "\xC1\xBF", 0},
                    Utf8Case{"OverlongThreeBytes", "\xE0\x80\x80", 0},
                    Utf8Case{"Surrogate", ascii9 + "\xED\xA0\x80", 9},
                    Utf8Case{"AboveMaximum", "\xF4\x90\x80\x80", 0},
                    Utf8Case{"ByteF5", "\xF5\x80\x80\x80", 0}, Utf8Case{"ByteFF", "Ж\xFF", 2},
                    Utf8Case{"TruncatedAtEnd", ascii9 + "\xE2\x82", 9},
                    Utf8Case{"LongCyrillicRun", "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЁ", valid},
                    Utf8Case{"OverlongLeadInAPairRun", "ЖЖЖ\xC1\xBFЖЖЖЖ", 6},
                    Utf8Case{"MissingContinuationInAPairRun", "ЖЖЖ\xD0ЖЖЖЖ", 6},
                    Utf8Case{"StrayContinuationAfterAPairRun", "ЖЖЖЖ\x80ЖЖЖЖ", 8},
                    Utf8Case{"TruncatedBeforeAscii",
                             "\xE2\x82"
                             "A",
                             0}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.Name; });

TEST(Utf8Repair, EachStrayByteBecomesOneReplacementCharacter) {
    // Replacement goes byte by byte, not by sequence: the cut-off pair E2 82 gives two replacement
    // characters and the encoded surrogate three.
    const struct {
        std::string In;
        std::string Out;
    } cases[] = {
        {"ОТЧЁТ", "ОТЧЁТ"},
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xE2\x82"
         "A",
         "\uFFFD\uFFFDA"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"x\xC3", "x\uFFFD"},
    };
    for (const auto& c : cases) {
        // The leading "=" shows that the function appends to what the string already holds.
        std::string out = "=";
        appendRepairedUtf8(out, c.In);
        EXPECT_EQ(out, "=" + c.Out);
    }
}

}  // namespace
}  // namespace zolm::dsl

/*
 * Checks that block lists become exact JSON bytes and that JSON bodies become the right blocks or
 * fail as a whole. Encoded text is compared with literals and with a plain character-by-character
 * escaper. For decoding, the general parser is the measure: the short way for the common form and
 * the decoding in two parts must give what it gives, on chosen bodies and on random ones with
 * single bytes changed. Results are first turned into owned blocks, or into nothing on failure, so
 * that different decoders can be compared by value.
 */
#include "dsl/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsl/json_escape.hpp"
#include "dsl/json_simple.hpp"
#include "test_support.hpp"

namespace zolm::dsl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace zolm::dsl::fixtures;
using namespace std::string_literals;

// The argument is put in as it stands, so it must already be escaped JSON. The line end belongs to
// what the encoder writes after every list.
std::string encodedType(const std::string& type) {
    return R"([{"id":0,"type":")" + type + R"(","name":"","comments":"","content":""}])" + "\n";
}

TEST(EncodeBlocksJSON, EmptyListIsAnEmptyArray) {
    EXPECT_EQ(encodeBlocksJSON({}), "[]\n");
}

TEST(EncodeBlocksJSON, FiveKeysInOrderWithoutWhiteSpace) {
    // The ids at both ends of the 64-bit range must come out digit for digit; a way through double
    // would turn 9223372036854775807 into 9223372036854775808.
    const std::vector<Block> blocks = {
        record(1, "ДОКУМЕНТ", "Счёт", "# c", "ПОЛЕ а\n"),
        record(std::numeric_limits<std::int64_t>::min(), "", "", "", ""),
        record(std::numeric_limits<std::int64_t>::max(), "EOF_COMMENTS", "", "", "")};
    EXPECT_EQ(
        encodeBlocksJSON(blocks),
        R"([{"id":1,"type":"ДОКУМЕНТ","name":"Счёт","comments":"# c","content":"ПОЛЕ а\n"},)"
        R"({"id":-9223372036854775808,"type":"","name":"","comments":"","content":""},)"
        R"({"id":9223372036854775807,"type":"EOF_COMMENTS","name":"","comments":"","content":""}])"
        "\n");
}

TEST(EncodeBlocksJSON, EscapesExactly) {
    const struct {
        std::string Text;
        std::string Json;
    } cases[] = {
        {"\"", R"(\")"},
        {"\\", R"(\\)"},
        {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
        {std::string("\0", 1), R"(\u0000)"},
        {"\x01\x0b\x0e\x1a\x1f", R"(\u0001\u000b\u000e\u001a\u001f)"},
        {"<a href='x'>&amp;</a>", R"(\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e)"},
        {"\u2028\u2029", R"(\u2028\u2029)"},
        {"/ \x7f \u0085 \u00A0 \u2027 \u202A \uFEFF", "/ \x7f \u0085 \u00A0 \u2027 \u202A \uFEFF"},
        {"Ёжик 😀 中", "Ёжик 😀 中"},
        {"abcdefg<hijklmn&opqrstu\"v", R"(abcdefg\u003chijklmn\u0026opqrstu\"v)"},
        {"ЖЖЖЖЖЖЖ\tЖЖЖЖ\u2028ЖЖЖЖЖ\x1f", R"(ЖЖЖЖЖЖЖ\tЖЖЖЖ\u2028ЖЖЖЖЖ\u001f)"},
        {"ЖЖЖЖ\xC1\xBFЖЖЖЖ", R"(ЖЖЖЖ\ufffd\ufffdЖЖЖЖ)"},
        {"a\xFF"
         "b\xC3",
         R"(a\ufffdb\ufffd)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeBlocksJSON({record(0, c.Text, "", "", "")}), encodedType(c.Json)) << c.Json;
    }
}

// What a text travels as, one character at a time: the rules written out plainly.
std::string referenceEscape(std::string_view text) {
    // Expects valid UTF-8: nothing here replaces broken bytes, unlike the encoder as a whole.
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        // Unsigned, because with a signed char the bytes from 0x80 on would be negative and fall
        // under the test for control characters below.
        const auto b = static_cast<unsigned char>(text[pos]);
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) {
            // The two separators are E2 80 A8 and E2 80 A9, so the third byte tells them apart.
            // All three bytes are consumed here, and continue skips the single step at the end of
            // the loop.
            out += rest[2] == '\xA8' ? "\\u2028" : "\\u2029";
            pos += 3;
            continue;
        }
        switch (b) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                if (b < 0x20) {
                    constexpr char digits[] = "0123456789abcdef";
                    out += "\\u00";
                    out += digits[b >> 4];
                    out += digits[b & 15];
                } else {
                    // Bytes of longer characters are copied one at a time, which leaves the
                    // character as it was.
                    out += static_cast<char>(b);
                }
        }
        ++pos;
    }
    return out;
}

// Both ways of escaping (sixteen bytes at a time and byte by byte) on every kind of character
// that needs a closer look, at every place of a chunk and across the end of one.
TEST(EscapeValidUtf8, BothPathsGiveTheSameEscapesAtEveryOffset) {
    // Besides what must be escaped, the list holds near misses that must not be: U+2027, U+20AC
    // and \xE2\x81\x9F begin with the same byte as U+2028, the equals sign lies between < and >,
    // the apostrophe follows &, and the space is the first character past the controls.
    const std::string specials[] = {
        "\"",     "\\",     "\n",     "\r",     std::string("\0", 1), "\x1f", "<", ">", "&",
        "\u2028", "\u2029", "\u2027", "\u20AC", "\xE2\x81\x9F",       "\x7f", " ", "Ж", "😀",
        "=",      "'",      "$"};
    // Begins with 40 bytes of two-byte letters and goes on in ASCII, so the special lands among
    // both kinds.
    const std::string filler =
        "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖabcdefghijklmnopqrstuvwxyz0123456789ЁЁЁЁЁЁЁЁЁЁЁЁ";
    for (const std::string& special : specials) {
        // Offsets 0 to 48 put the special at every place of a sixteen-byte chunk, three chunks in
        // a row.
        for (std::size_t cut = 0; cut <= 48; ++cut) {
            // Cut the filler at a character boundary, then the special, then more filler.
            std::size_t at = cut;
            // A byte of the form 10xxxxxx continues a character. A cut of 1 falls inside the first
            // Ж and moves on to 2, since the escapers under test are given valid UTF-8 only.
            while (at < filler.size() && (static_cast<unsigned char>(filler[at]) & 0xC0) == 0x80) {
                ++at;
            }
            // The special stands at the very end as well, where there may be less than a whole
            // chunk left to read.
            const std::string text = filler.substr(0, at) + special + filler.substr(at) + special;
            const std::string expected = referenceEscape(text);
            // The escaper writes into memory that must already be there and returns the end of
            // what it wrote; the difference of the pointers is the real length, to which the
            // string is then cut.
            std::string plain(escapedRoom(text.size()), '\0');
            plain.resize(
                static_cast<std::size_t>(escapeValidUtf8Plain(plain.data(), text) - plain.data()));
            EXPECT_EQ(plain, expected) << "plain, special " << special << " after " << at;
#ifdef __SSE2__
            // The wide path exists only where the compiler targets SSE2; elsewhere the plain path
            // alone is tested.
            std::string wide(escapedRoom(text.size()), '\0');
            wide.resize(
                static_cast<std::size_t>(escapeValidUtf8Sse2(wide.data(), text) - wide.data()));
            EXPECT_EQ(wide, expected) << "SSE2, special " << special << " after " << at;
#endif
        }
    }
}

TEST(EncodeBlocksJSON, LongTextsCutIntoSlicesKeepEveryCharacterWhole) {
    // U+2028 and an invalid byte around the 64 KiB slices the encoder works in.
    for (const std::size_t before : {65533u, 65534u, 65535u, 65536u, 131071u}) {
        // With 65534 letters before it, U+2028 takes bytes 65534 to 65536 and so lies across the
        // 65536 mark; with 65533 it ends just before the mark and Ж begins on it. 131071 does the
        // same at the second mark. A character torn there would come out as replacement
        // characters.
        const std::string text = std::string(before, 'a') + "\u2028Ж\xFF" + std::string(10, 'b');
        const std::string expected =
            std::string(before, 'a') + "\\u2028Ж\\ufffd" + std::string(10, 'b');
        EXPECT_EQ(encodeBlocksJSON({record(0, text, "", "", "")}), encodedType(expected)) << before;
    }
}

// One accepted body and its blocks. Every row runs through all the DecodeAccepts tests, the
// comparison with the general parser further down included.
struct DecodeCase {
    std::string Name;
    std::string Body;
    std::vector<Block> Expected;

    friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.Name; }
};

class DecodeAccepts : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeAccepts, ReadsTheList) {
    const auto blocks = decodeBlocksJSON(GetParam().Body);
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    EXPECT_EQ(*blocks, GetParam().Expected);
}

// The decoding in place gives the same list, and its views outlive moving it.
TEST_P(DecodeAccepts, DecodesInPlaceToTheSameList) {
    auto decoded = decodeBlockViewsJSON(GetParam().Body);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // The views point into text that DecodedBlocks holds through a pointer, so moving the owner
    // hands over the pointer and leaves the characters where they are. A string held directly
    // could move its short texts and leave the views dangling.
    const DecodedBlocks moved = std::move(*decoded);
    std::vector<Block> blocks;
    for (const BlockView& block : moved.Blocks) {
        blocks.push_back(blockOf(block));
    }
    EXPECT_EQ(blocks, GetParam().Expected);
}

// Gives valid JSON for any depth from 1 on: a depth of 2 is "[[]]".
std::string nestedArrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeAccepts,
    ::testing::Values(
        DecodeCase{"EmptyArray", "[]", {}}, DecodeCase{"NullIsAnEmptyList", "null", {}},
        DecodeCase{"WhiteSpaceAround", " \n\t[ ]\r\n ", {}},
        DecodeCase{"WhiteSpaceAfterTheList", "[{\"id\":1}] \r\n\t\n", {record(1, "", "", "", "")}},
        DecodeCase{
            "NullElementIsAZeroRecord", R"([null,{"id":4}])", {Block{}, record(4, "", "", "", "")}},
        DecodeCase{"EmptyObjectIsAZeroRecord", "[{}]", {Block{}}},
        DecodeCase{
            "AllFields",
            R"([{"id":3,"type":"МЕНЮ","name":"Главное","comments":"# c","content":"ПУНКТ\n"}])",
            {record(3, "МЕНЮ", "Главное", "# c", "ПУНКТ\n")}},
        DecodeCase{"KeysWithoutRegardToCase",
                   R"([{"ID":5,"Type":"X","NAME":"n","CoMmEnTs":"c","conTENT":"d"}])",
                   {record(5, "X", "n", "c", "d")}},
        DecodeCase{"KeyFoldedByUnicode",
                   R"([{"commentſ":"c","\u0069d":2}])",
                   {record(2, "", "", "c", "")}},
        DecodeCase{"LaterDuplicateWins",
                   R"([{"id":1,"Id":2,"type":"a","TYPE":"b"}])",
                   {record(2, "b", "", "", "")}},
        DecodeCase{"NullLeavesTheField",
                   R"([{"id":null,"type":null,"name":"n","content":null}])",
                   {record(0, "", "n", "", "")}},
        DecodeCase{"UnknownKeysIgnoredWithWhatTheyHold",
                   R"([{"extra":{"id":"x","a":[1,{"type":true}]},"id":3,"more":[[[]]],)"
                   R"("flag":true,"n":1.5e300,"s":"строка","z":null,"type":"T"}])",
                   {record(3, "T", "", "", "")}},
        DecodeCase{"DeepValueUnderAnUnknownKey",
                   R"([{"deep":)" + nestedArrays(900) + R"(,"id":1}])",
                   {record(1, "", "", "", "")}},
        DecodeCase{"TrailingCommentsNeedNotBeLast",
                   R"([{"type":"EOF_COMMENTS","comments":"# a"},{"id":2,"type":"МЕНЮ"}])",
                   {trailing(0, "# a"), record(2, "МЕНЮ", "", "", "")}},
        DecodeCase{"IdLimits",
                   R"([{"id":-9223372036854775808},{"id":9223372036854775807},{"id":-0}])",
                   {record(std::numeric_limits<std::int64_t>::min(), "", "", "", ""),
                    record(std::numeric_limits<std::int64_t>::max(), "", "", "", ""),
                    record(0, "", "", "", "")}},
        DecodeCase{"StandardEscapes",
                   R"([{"type":"\u003c\u003e\u0026\n\t\b\f\r\"\\\/\u00e9\u0000\ud83d\ude00"}])",
                   {record(0, "<>&\n\t\b\f\r\"\\/é\0😀"s, "", "", "")}},
        DecodeCase{"LoneSurrogateEscapes",
                   R"([{"type":"\ud800|\udc00|\ud800\ud800\udc00|\uDBFFx|\ud800"}])",
                   {record(0, "\uFFFD|\uFFFD|\uFFFD\U00010000|\uFFFDx|\uFFFD", "", "", "")}},
        DecodeCase{"EscapedBackslashBeforeU",
                   R"([{"type":"\\ud800|\\\ud800|\\\\ud800"}])",
                   {record(0, "\\ud800|\\\uFFFD|\\\\ud800", "", "", "")}},
        DecodeCase{"LoneSurrogateInAKey", R"([{"\ud800":1,"id":7}])", {record(7, "", "", "", "")}},
        DecodeCase{"InvalidUtf8Replaced",
                   "[{\"type\":\"a\xFF"
                   "b\",\"name\":\"\xC0\x80\",\"content\":\"\xE2\x82\"}]",
                   {record(0, "a\uFFFDb", "\uFFFD\uFFFD", "", "\uFFFD\uFFFD")}}),
    [](const auto& info) { return info.param.Name; });

class DecodeRejects : public ::testing::TestWithParam<std::string> {};

TEST_P(DecodeRejects, FailsAsAWhole) {
    const auto blocks = decodeBlocksJSON(GetParam());
    // One bad element spoils the whole list: the good records before it are not handed out.
    EXPECT_FALSE(blocks.has_value()) << ::testing::PrintToString(GetParam());
}

// An id must be written as a whole number, so 1.0 and 1e2 fail although their values are whole,
// and 9223372036854775808 fails as one more than the type holds. The body ending in \0 needs the s
// suffix, or the NUL would be lost and the body would be valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeRejects,
    ::testing::Values(
        // not JSON, empty or cut short
        "", "   \n", "nul", "[", R"([{"type":"a"})", R"([{"type":"a",}])", "[1,]", "\xEF\xBB\xBF[]",
        "[{\"type\":\"a\x01\"}]", R"([{"id":01}])", R"([{'id':1}])",
        // top-level value other than an array or null
        "{}", R"("[]")", "1", "true",
        // element other than an object or null
        "[1]", R"(["x"])", "[[]]", "[true]", R"([{"type":"x"},2])",
        // wrong kind for "id"
        R"([{"id":"1"}])", R"([{"id":true}])", R"([{"id":[]}])", R"([{"id":{}}])",
        R"([{"id":1.5}])", R"([{"id":1.0}])", R"([{"id":1e2}])", R"([{"id":1E+2}])",
        R"([{"id":9223372036854775808}])", R"([{"id":-9223372036854775809}])",
        R"([{"id":18446744073709551616}])",
        // wrong kind for a text field
        R"([{"type":1}])", R"([{"name":true}])", R"([{"comments":[]}])", R"([{"content":{}}])",
        R"([{"Type":-1.5}])", R"([{"id":1},{"type":"a","name":false}])",
        // anything but white space after the list
        R"([{"id":1}]GARBAGE)", R"([{"id":1}][])", "[{\"id\":1}]\0"s, R"([] [{"id":2}] не JSON {)",
        "null x", "[]\xFF\xFE", "[{\"type\":\"\\ud800\"}] ,"));

// The outcome of decoding: the blocks, or that it failed.
std::optional<std::vector<Block>> outcome(
    const std::expected<DecodedBlocks, std::string>& decoded) {
    // The error text is dropped here, so two decoders agree when both fail, whatever each of them
    // says.
    if (!decoded) {
        return std::nullopt;
    }
    std::vector<Block> blocks;
    // The views are copied into owned blocks, so the result does not depend on how long the
    // decoded body lives.
    for (const BlockView& block : decoded->Blocks) {
        blocks.push_back(blockOf(block));
    }
    return blocks;
}

// The decoder takes the common form without the general parser, and must then give exactly
// what the parser gives.
TEST_P(DecodeAccepts, TheShortWayAndTheParserAgree) {
    EXPECT_EQ(outcome(decodeBlockViewsJSON(GetParam().Body)),
              outcome(decodeBlockViewsWithParser(GetParam().Body)));
}

TEST(SimpleBlockList, TellsTheCommonFormFromEverythingElse) {
    // False does not mean wrong: {"ID":1}, null and a surrogate pair written as escapes are all
    // valid, but left to the parser. An id of 18 digits is taken because any such number fits in
    // 64 bits, which is not so for 19.
    const struct {
        std::string Body;
        bool Simple;
    } cases[] = {
        {"[]", true},
        {" \r\n\t[ ] \r\n\t", true},
        {" \r\n\t[ ] trailing text", false},
        {R"([{"id":1,"type":"МЕНЮ","name":"a\"b","comments":"\\\/\b\f\n\r\t","content":"\u0041\u00e9\u2028"}])",
         true},
        {R"([ { "content" : "x" , "id" : -0 } , {} ])", true},
        // Escapes before the text has moved far from its JSON: decoded over bytes close behind.
        {R"([{"type":"a\nb\tc\u0041d"},{"name":"\n\n\n"}])", true},
        {R"([{"id":1,"id":2}])", true},
        {R"([{"id":999999999999999999}])", true},
        {R"([{"id":-999999999999999999}])", true},
        {R"([{"id":1234567890123456789}])", false},  // 19 digits: the parser's
        {R"([{"id":-1234567890123456789}])", false},
        {R"([{"id":9223372036854775808}])", false},
        {R"([{"id":-}])", false},
        {R"([{"id":1.0}])", false},
        {R"([{"id":-0.0}])", false},
        {R"([{"type":"a","type":"b","name":"c","name":"\n"}])", true},
        {" [ {\n\"id\"\r:\t7\n,\"type\" : \"x\" } ,\r\n{ } ] ", true},
        {R"([{"id":1}]   [{"id":2}])", false},
        {"[{\"id\":1}]\xFF\xFE", false},
        {R"([{"type":"\u00E9\u00e9\uFFFF\u0000"}])", true},
        {R"([{"type":"\udc00"}])", false},
        {R"([{"type":"\ud83d"},{"name":"\ude00"}])", false},
        {R"([{"type":"\u12"}])", false},
        {R"([{"type":"\u12G4"}])", false},
        {R"([{"":1}])", false},
        {R"([{"commentss":""}])", false},
        {"[{\"type\":\"\xED\xA0\x80\"}]", false},      // a surrogate written as UTF-8
        {"[{\"type\":\"\xC0\xAF\"}]", false},          // an overlong form
        {"[{\"type\":\"\xF4\x90\x80\x80\"}]", false},  // beyond U+10FFFF
        {"[{\"type\":\"a\tb\"}]", false},              // a raw tab inside a text
        {R"([{"id":1.5}])", false},
        {R"([{"id":1e2}])", false},
        {R"([{"id":01}])", false},
        {R"([{"id":"1"}])", false},
        {R"([{"ID":1}])", false},
        {R"([{"\u0069d":1}])", false},
        {R"([{"extra":1}])", false},
        {R"([{"type":null}])", false},
        {R"([null])", false},
        {"null", false},
        {R"([{"type":"\ud83d\ude00"}])", false},
        {R"([{"type":"\ud800"}])", false},
        {R"([{"type":"\x"}])", false},
        {"[{\"type\":\"a\x01\"}]", false},
        {"[{\"type\":\"a\xFF\"}]", false},
        {"\xEF\xBB\xBF[]", false},
        {R"([{"type":"a"},])", false},
        {R"([{"type":"a"})", false},
        {R"([{"type":"a})", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSimpleBlockList(c.Body), c.Simple) << c.Body;
        // A body judged simple must also decode; comparing the two outcomes alone would be content
        // with both failing.
        if (c.Simple) {
            EXPECT_TRUE(decodeBlockViewsJSON(c.Body).has_value()) << c.Body;
        }
        // Runs for the bodies that are not simple too, so falling back to the parser is checked as
        // well.
        EXPECT_EQ(outcome(decodeBlockViewsJSON(c.Body)),
                  outcome(decodeBlockViewsWithParser(c.Body)))
            << c.Body;
    }
}

// Block lists of random texts, each text made of up to `maxPieces` of `pieces`, encoded: each is
// handed to `check(body, true)`, then 20 times with one byte changed to one of `alphabet` to
// `check(changed, false)`.
template <class Check>
void encodedListsAndTheirMutations(unsigned seed, const std::vector<std::string>& pieces,
                                   int maxPieces, std::string_view alphabet, int fewestBlocks,
                                   int mostBlocks, const Check& check) {
    // The seed is fixed, so a failing body comes up again on the next run with the same library.
    std::mt19937 random(seed);
    // Joins 0 to maxPieces pieces, so empty texts occur. The list of pieces must not be empty, or
    // size() - 1 would wrap around.
    const auto text = [&] {
        std::string out;
        for (int i = std::uniform_int_distribution(0, maxPieces)(random); i > 0; --i) {
            out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        }
        return out;
    };
    // 300 rounds of one encoded body and 20 changed ones make 6300 calls of check.
    for (int round = 0; round < 300; ++round) {
        std::vector<Block> blocks;
        for (int i = std::uniform_int_distribution(fewestBlocks, mostBlocks)(random); i > 0; --i) {
            // The order in which the arguments are evaluated is up to the compiler, so the blocks
            // may differ between builds; the checks look only at the body they are given.
            blocks.push_back(
                record(std::uniform_int_distribution<std::int64_t>(-1000, 1000)(random), text(),
                       text(), text(), text()));
        }
        const std::string body = encodeBlocksJSON(blocks);
        check(body, true);
        for (int change = 0; change < 20; ++change) {
            // Each change starts from the encoded body again, so a changed body is never more than
            // one byte away from it. The byte drawn may equal the old one, so check must not take
            // false to mean that the body differs.
            std::string changed = body;
            // The range is never empty, because even an empty list is encoded as "[]\n".
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(0, body.size() - 1)(random);
            changed[at] = alphabet[std::uniform_int_distribution<std::size_t>(
                0, alphabet.size() - 1)(random)];
            check(changed, false);
        }
    }
}

// Lists of every kind of text, encoded, then changed one byte at a time: whatever the short way
// takes it decodes as the parser does, and what it does not take goes to the parser.
TEST(SimpleBlockList, AgreesWithTheParserOnEncodedListsAndTheirMutations) {
    const std::vector<std::string> pieces = {"ПОЛЕ", " ",    "\n",  "\r\n",   "\t",
                                             "\"",   "\\",   "<>&", "\u2028", "😀",
                                             "\x01", "\x1f", "/",   "x",      std::string("\0", 1),
                                             "\xFF", "\xC3"};
    // The alphabet aims at what decides the form: brackets, quotes, digits, signs, letters of the
    // keys and of true, false and null, a control character, and two bytes that break UTF-8 when
    // they stand alone.
    encodedListsAndTheirMutations(20261217, pieces, 12,
                                  "[]{},:\"\\ 0123456789-.eEnulltrufaidypcomsx\x01\xD0\x9F", 0, 4,
                                  [](const std::string& body, bool encoded) {
                                      if (encoded) {
                                          // What the encoder writes must go the short way. A
                                          // changed body may go either way, and only the outcome
                                          // is checked.
                                          ASSERT_TRUE(isSimpleBlockList(body)) << body;
                                      }
                                      EXPECT_EQ(outcome(decodeBlockViewsJSON(body)),
                                                outcome(decodeBlockViewsWithParser(body)))
                                          << body;
                                  });
}

// Cut in two and read on two threads (from the first byte on, for these small bodies): a body whose
// parts are both of the simple form gives exactly the parser's blocks, and any other is left as it
// was, for the whole to be judged.
std::optional<std::vector<Block>> decodedInTwo(const std::string& body) {
    DecodedBlocks decoded;
    // The body is copied to the heap because decoding happens in place and the views point into
    // it.
    decoded.Body = std::make_unique<std::string>(body);
    if (!decodeSimpleBlockListInTwo(decoded, 0)) {
        // Decoding overwrites escapes with shorter text, so a refusal after part of the work must
        // leave no trace: the caller still has to decode the same bytes as a whole.
        EXPECT_EQ(*decoded.Body, body) << "a body not taken is left as it was";
        return std::nullopt;
    }
    // Moved, not copied, since the body has a single owner.
    return outcome(std::move(decoded));
}

TEST(SimpleBlockListInTwo, DecodesAsTheParserOrLeavesTheBodyAlone) {
    // The cut is looked for at the bytes },{" between two objects. In the third case the text
    // holds },{\" instead, with a backslash before the quotation mark, so it cannot be mistaken
    // for a boundary. An empty list has no boundary and is not taken.
    const struct {
        std::string Body;
        bool InTwo;
    } cases[] = {
        {R"([{"id":1,"type":"МЕНЮ"},{"id":2,"type":"РОЛЬ"}])", true},
        {R"([{"id":1},{"id":2},{"id":3},{"id":4}])", true},
        // A text that holds the boundary's bytes (its quotation mark escaped) is not cut.
        {R"([{"id":1,"content":"a"},{"id":2,"content":"},{\"id\":3}"},{"id":4}])", true},
        {R"([{"id":1,"content":"},{\"id\":3},{\"id\":3},{\"id\":3}"}])", false},
        {R"([{"id":1}, {"id":2}])", false},   // no boundary without white space
        {R"([{"id":1},{"id":2}] x)", false},  // the second part is not of the form
        {R"(x[{"id":1},{"id":2}])", false},   // nor the first
        {R"([{"id":1},{"id":2.5}])", false},
        {R"([{"id":1.5},{"id":2}])", false},
        {"[{\"id\":1},{\"type\":\"\xFF\"}]", false},
        {"[{\"type\":\"\xC3\"},{\"id\":2}]", false},
        {R"([{"id":1},{"id":2})", false},
        {"[]", false},
    };
    for (const auto& c : cases) {
        const auto inTwo = decodedInTwo(c.Body);
        EXPECT_EQ(inTwo.has_value(), c.InTwo) << c.Body;
        if (inTwo) {
            EXPECT_EQ(inTwo, outcome(decodeBlockViewsWithParser(c.Body))) << c.Body;
        }
    }
}

TEST(SimpleBlockListInTwo, AgreesWithTheParserOnEncodedListsAndTheirMutations) {
    // The piece },{" tries to pass for a boundary from inside a text; encoding puts a backslash
    // before its quotation mark.
    const std::vector<std::string> pieces = {"ПОЛЕ", " ",    "\n", "\"",   "\\",  "},{\"",
                                             "😀",    "\x01", "x",  "\xFF", "\xC3"};
    int takenWhole = 0;
    // At least two blocks in each list, so that every encoded body has a boundary to cut at.
    encodedListsAndTheirMutations(
        20261218, pieces, 8, "[]{},:\"\\ 0123456789-.eidtypx\x01\xD0\x9F", 2, 6,
        [&takenWhole](const std::string& body, bool encoded) {
            // A body that is not taken needs no check here, as decodedInTwo has already compared
            // it with the original.
            if (const auto inTwo = decodedInTwo(body)) {
                takenWhole += encoded ? 1 : 0;
                EXPECT_EQ(inTwo, outcome(decodeBlockViewsWithParser(body))) << body;
            }
        });
    // Guards the test itself: if every body were refused, nothing above would fail. Only the 300
    // encoded bodies count towards this.
    EXPECT_GT(takenWhole, 100) << "most encoded lists are cut in two";
}

TEST(DecodeBlockViewsJSON, TextsThatGrowWhenRepairedAreKeptApart) {
    // Four bytes that are not UTF-8 become twelve: more than the JSON read for them so far.
    auto decoded = decodeBlockViewsJSON("[{\"type\":\"\xFF\xFF\xFF\xFF\",\"name\":\"\\n\"}]");
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // Moved before it is read, so the text kept apart must outlive the move just as the views into
    // the body do.
    const DecodedBlocks moved = std::move(*decoded);
    ASSERT_EQ(moved.Blocks.size(), 1u);
    EXPECT_EQ(moved.Blocks[0].Type, "\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(moved.Blocks[0].Name, "\n");
    // Only the repaired type is kept apart. The name shrinks from the two characters of its escape
    // to one and needs no room of its own.
    EXPECT_EQ(moved.Grown.size(), 1u);
}

TEST(DecodeBlocksJSON, ErrorNamesTheRecordAndTheField) {
    // Records are numbered from 1 in the message, so the second element, at index 1, is запись 2.
    const auto blocks = decodeBlocksJSON(R"([{"id":1},{"id":"2"}])");
    ASSERT_FALSE(blocks.has_value());
    EXPECT_THAT(blocks.error(), HasSubstr("запись 2, поле \"id\""));
    const auto number = decodeBlocksJSON(R"([{"id":2.5}])");
    ASSERT_FALSE(number.has_value());
    // The message quotes the number as the body wrote it.
    EXPECT_THAT(number.error(), HasSubstr("2.5"));
}

TEST(DecodeBlocksJSON, DecodesWhatWasEncoded) {
    // All 32 control characters, added one at a time so that the NUL at the start does not end the
    // string.
    std::string allControls;
    for (int c = 0; c < 0x20; ++c) {
        allControls += static_cast<char>(c);
    }
    const std::vector<Block> blocks = {
        record(1, "ДОКУМЕНТ", "Счёт <b> & \"x\"", "# a\n\n  b\r", "ПОЛЕ а\r\n\tЕСЛИ\n"),
        record(-5, allControls, "\u2028\u2029\u0085\u00A0", "\\u0041 \\", "😀\uFFFD"),
        trailing(3, "\n")};
    const auto decoded = decodeBlocksJSON(encodeBlocksJSON(blocks));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, blocks);
}

}  // namespace
}  // namespace zolm::dsl

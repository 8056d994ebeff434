#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 text helpers of the engine: the white-space set of the file format, trimming and word
// splitting by it, and UTF-8 validity.
//
// White space is tab, LF, vertical tab, form feed, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. U+200B (zero-width space) and
// U+FEFF (byte-order mark) are ordinary characters of a word.
namespace zolm::dsl {

// Byte length of the white-space character that starts at `pos`, or 0 when none starts there.
std::size_t whiteSpaceLengthAt(std::string_view text, std::size_t pos);

// Byte length of the white-space character that ends just before `end`, or 0 when none does.
std::size_t whiteSpaceLengthBefore(std::string_view text, std::size_t end);

// The text without white space at either end.
std::string_view trimWhiteSpace(std::string_view text);

// The text without white space at its start.
std::string_view trimLeadingWhiteSpace(std::string_view text);

// The first word of a trimmed text. For well-formed UTF-8 a text trimmed at its start only gives
// the same word: white space at the end ends the word just as the end of the trimmed text does.
std::string_view firstWord(std::string_view trimmed);

// The first word of a trimmed text and the rest after the white space that follows it.
struct FirstWord {
    std::string_view Word;
    std::string_view Rest;  // trimmed; empty when the text is a single word
};
FirstWord splitFirstWord(std::string_view trimmed);

// The words of the text joined by single spaces.
std::string joinWords(std::string_view text);

// The same, appended to `out`.
void appendJoinedWords(std::string& out, std::string_view text);

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Offset of the first byte that is not part of a well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF are not well formed), or npos for valid text.
std::size_t findInvalidUtf8(std::string_view text);

inline bool isValidUtf8(std::string_view text) {
    return findInvalidUtf8(text) == std::string_view::npos;
}

// Byte length of the well-formed UTF-8 sequence that starts at `pos`, or 0 when the byte there
// does not start one.
std::size_t validSequenceLengthAt(std::string_view text, std::size_t pos);

// Appends the text, each byte that is not part of a well-formed sequence replaced by U+FFFD.
void appendRepairedUtf8(std::string& out, std::string_view text);

}  // namespace zolm::dsl

#pragma once

#include <string_view>

namespace zolm::dsl {

// The three keyword sets. Words are compared byte for byte, with letter case, against the whole
// first word of a line.
bool isRootOpener(std::string_view word);    // rootOpeners: open a top-level block
bool isNestedOpener(std::string_view word);  // nestedOpeners: open a nested construct
bool isCloser(std::string_view word);        // closers: close a block or a nested construct

// The set a word belongs to, in one lookup (the three sets have no word in common).
enum class KeywordKind { None, RootOpener, NestedOpener, Closer };
KeywordKind classifyKeyword(std::string_view word);

// The set of the first word of a text trimmed at its start, as classifyKeyword(firstWord(text))
// gives it for well-formed UTF-8, without finding where the word ends first: the few keywords
// that begin with the text's first letter are compared with its start.
KeywordKind classifyFirstWord(std::string_view unindented);

// The keyword that closes a top-level block of the given type.
std::string_view getCloserForType(std::string_view type);

}  // namespace zolm::dsl

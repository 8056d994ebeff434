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

// The keyword that closes a top-level block of the given type.
std::string_view getCloserForType(std::string_view type);

}  // namespace zolm::dsl

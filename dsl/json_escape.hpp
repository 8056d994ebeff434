#pragma once

#include <cstddef>
#include <string_view>

#include "dsl/text_buffer.hpp"

// The escaping of texts inside JSON strings (the rules are those of encodeBlocksJSON): quotation
// mark, backslash and control characters as JSON escapes; "<", ">", "&", U+2028 and U+2029 as
// \uXXXX; every byte that is not part of well-formed UTF-8 as \ufffd; everything else as it is.
namespace zolm::dsl {

// Appends the text escaped, without the quotation marks around it. `knownValid` says that the
// text is well-formed UTF-8 already (the reader checks a whole file before it hands out parts of
// it), which spares the check here.
void appendEscaped(TextBuffer& out, std::string_view text, bool knownValid);

// The two ways of escaping well-formed UTF-8 that appendEscaped chooses from: sixteen bytes at a
// time with SSE2 on x86-64, byte by byte elsewhere. Each writes the escaped text at `out` and
// returns its end; `out` has room for escapedRoom(text.size()) bytes.
char* escapeValidUtf8Plain(char* out, std::string_view text);
#ifdef __SSE2__
char* escapeValidUtf8Sse2(char* out, std::string_view text);
#endif

// Room enough for the escaped form of `size` bytes: at most six bytes for one, and sixteen for a
// chunk written whole before it is looked at.
constexpr std::size_t escapedRoom(std::size_t size) {
    return 6 * size + 16;
}

}  // namespace zolm::dsl

#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

// A growing run of bytes whose new room is not filled before it is written: the JSON encoder and
// the writer put their output straight into it, piece by piece, and hand it on or flush it when
// it has grown large enough.
namespace zolm::dsl {

struct TextBuffer {
    std::unique_ptr<char[]> Bytes;
    std::size_t Size = 0;
    std::size_t Capacity = 0;
};

// Grows the buffer so that at least `room` more bytes fit after the end.
char* growRoom(TextBuffer& buffer, std::size_t room);

// Makes room for at least `room` more bytes after the end and returns where they start. The
// pointer stays valid until the next call that asks for more room. (Inline: the writer asks for
// room for every piece of every line, and almost always there is room.)
inline char* roomFor(TextBuffer& buffer, std::size_t room) {
    if (buffer.Capacity - buffer.Size >= room) {
        return buffer.Bytes.get() + buffer.Size;
    }
    return growRoom(buffer, room);
}

inline void appendText(TextBuffer& buffer, std::string_view text) {
    char* at = roomFor(buffer, text.size());
    if (!text.empty()) {
        std::memcpy(at, text.data(), text.size());
    }
    buffer.Size += text.size();
}

inline std::string_view textOf(const TextBuffer& buffer) {
    return {buffer.Bytes.get(), buffer.Size};
}

}  // namespace zolm::dsl

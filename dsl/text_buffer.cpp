/*
 * Moves the bytes written so far into a larger block when roomFor finds too little space left.
 */
#include "dsl/text_buffer.hpp"

#include <algorithm>
#include <cstring>

#include "platform/platform.hpp"

namespace zolm::dsl {

char* growRoom(TextBuffer& buffer, std::size_t room) {
    // Doubling keeps repeated copying cheap, but a larger request wins: Size 4000, Capacity 4096
    // and room 10000 give 14000, not 8192.
    const std::size_t capacity =
        std::max({buffer.Size + room, 2 * buffer.Capacity, std::size_t{4096}});
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    platform::preferLargePages(grown.get(), capacity);
    if (buffer.Size > 0) {
        std::memcpy(grown.get(), buffer.Bytes.get(), buffer.Size);
    }
    // This frees the old block, so the copy has to come first.
    buffer.Bytes = std::move(grown);
    buffer.Capacity = capacity;
    return buffer.Bytes.get() + buffer.Size;
}

}  // namespace zolm::dsl

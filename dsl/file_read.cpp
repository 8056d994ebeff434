#include "dsl/file_read.hpp"

#include <memory>
#include <system_error>

#include "platform/platform.hpp"

namespace zolm::dsl {

std::expected<std::string, std::string> readFileBytes(const std::filesystem::path& path) {
    const auto opened = platform::openForReading(path);
    if (!opened) {
        return std::unexpected(
            platform::errorText("open", platform::pathText(path), opened.error()));
    }
    // The size is only a hint for the room (the file may change meanwhile); one byte more lets
    // the read that finds the end come without growing it. The room is reserved, not filled:
    // the bytes arrive through a small buffer, so the large one is touched once, by the copy,
    // and on large pages where the system offers them.
    std::error_code ignored;
    const std::uintmax_t hint = std::filesystem::file_size(path, ignored);
    std::string bytes;
    bytes.reserve(ignored ? std::size_t{1} << 20 : static_cast<std::size_t>(hint) + 1);
    platform::preferLargePages(bytes.data(), bytes.capacity());
    constexpr std::size_t chunk = std::size_t{1} << 16;
    const auto buffer = std::make_unique_for_overwrite<char[]>(chunk);
    for (;;) {
        const auto got = platform::readSome(*opened, buffer.get(), chunk);
        if (!got) {
            platform::closeFile(*opened);
            return std::unexpected(
                platform::errorText("read", platform::pathText(path), got.error()));
        }
        if (*got == 0) {
            break;
        }
        bytes.append(buffer.get(), *got);
    }
    platform::closeFile(*opened);
    return bytes;
}

std::expected<ContentHash, std::string> hashFile(const std::filesystem::path& path) {
    const auto opened = platform::openForReading(path);
    if (!opened) {
        return std::unexpected(
            platform::errorText("open", platform::pathText(path), opened.error()));
    }
    constexpr std::size_t capacity = std::size_t{1} << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    HashState state;
    for (;;) {
        const auto got = platform::readSome(*opened, buffer.get(), capacity);
        if (!got) {
            platform::closeFile(*opened);
            return std::unexpected(
                platform::errorText("read", platform::pathText(path), got.error()));
        }
        if (*got == 0) {
            break;
        }
        updateHash(state, {buffer.get(), *got});
    }
    platform::closeFile(*opened);
    return finishHash(state);
}

}  // namespace zolm::dsl

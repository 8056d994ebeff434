#include "dsl/file_read.hpp"

#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/platform.hpp"

namespace zolm::dsl {
namespace {

// Hands the file's bytes to `take` in pieces of at most `pieceBytes`, in order. Fails with
// "open <path>: <message>" or "read <path>: <message>".
std::expected<void, std::string> readInPieces(const std::filesystem::path& path,
                                              const platform::Storage& files,
                                              std::size_t pieceBytes,
                                              const std::function<void(std::string_view)>& take) {
    const auto opened = files.OpenForReading(path);
    if (!opened) {
        return std::unexpected(
            platform::errorText("open", platform::pathText(path), opened.error()));
    }
    const auto buffer = std::make_unique_for_overwrite<char[]>(pieceBytes);
    for (;;) {
        const auto got = files.ReadSome(*opened, buffer.get(), pieceBytes);
        if (!got) {
            platform::closeFile(*opened);
            return std::unexpected(
                platform::errorText("read", platform::pathText(path), got.error()));
        }
        if (*got == 0) {
            break;
        }
        take({buffer.get(), *got});
    }
    platform::closeFile(*opened);
    return {};
}

}  // namespace

std::expected<std::string, std::string> readFileBytes(const std::filesystem::path& path,
                                                      const platform::Storage& files) {
    // The size is only a hint for the room (the file may change meanwhile); one byte more lets
    // the read that finds the end come without growing it. The room is reserved, not filled:
    // the bytes arrive through a small buffer, so the large one is touched once, by the copy,
    // and on large pages where the system offers them.
    std::error_code ignored;
    const std::uintmax_t hint = std::filesystem::file_size(path, ignored);
    std::string bytes;
    bytes.reserve(ignored ? std::size_t{1} << 20 : static_cast<std::size_t>(hint) + 1);
    platform::preferLargePages(bytes.data(), bytes.capacity());
    auto read = readInPieces(path, files, std::size_t{1} << 16,
                             [&bytes](std::string_view piece) { bytes.append(piece); });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return bytes;
}

std::expected<ContentHash, std::string> hashFile(const std::filesystem::path& path,
                                                 const platform::Storage& files) {
    HashState state;
    auto read = readInPieces(path, files, std::size_t{1} << 20,
                             [&state](std::string_view piece) { updateHash(state, piece); });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return finishHash(state);
}

}  // namespace zolm::dsl

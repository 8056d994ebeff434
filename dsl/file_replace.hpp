#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dsl/content_hash.hpp"
#include "platform/platform.hpp"
#include "platform/storage.hpp"

// Replacing a file in one step. The new text goes to a temporary file in the same folder
// ("<file name>.tmp-XXXXXX"), which is synced, given the previous file's attributes (owner and
// permission bits; attribute bits on Windows) and renamed over the file; then the folder is
// synced. Until the rename the previous file is not touched, and every failure removes the
// temporary file again. Once the rename is done the new file is in place: a folder that cannot be
// synced then is a warning in the log, not a failure. All file work goes through the storage's
// calls.
namespace zolm::dsl {

// Buffered output to the temporary file. The first failed write is remembered, later writes are
// refused, and the failure is reported when the replacement is committed.
struct BufferedWriter {
    const platform::Storage* Files = nullptr;
    platform::FileHandle File;
    std::filesystem::path Path;
    std::unique_ptr<char[]> Buffer;
    std::size_t Used = 0;
    std::string Error;
    HashState Written;  // the hash of every byte handed to the file so far
};

inline constexpr std::size_t writerBufferBytes = std::size_t{64} << 10;
// The file's writeback to the disk is started each time its size passes another multiple of this,
// so that the sync at the end waits for the last of it only.
inline constexpr std::size_t writebackBytes = std::size_t{2} << 20;

void writeText(BufferedWriter& writer, std::string_view text);

// Writes the new text through `writeContent` and replaces `target` with it. A symbolic link is
// followed, so the file it points to is replaced and the link stays. Gives the hash of the bytes
// written, so that the new file need not be read back to know it.
std::expected<ContentHash, std::string> replaceFile(
    const std::filesystem::path& target, const std::function<void(BufferedWriter&)>& writeContent,
    const platform::Storage& files = platform::systemStorage());

}  // namespace zolm::dsl

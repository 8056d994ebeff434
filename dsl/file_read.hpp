#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "dsl/content_hash.hpp"
#include "platform/storage.hpp"

namespace zolm::dsl {

// The whole file as it is on disk, read in one go through the storage's calls. Fails with
// "open <path>: <message>" or "read <path>: <message>".
std::expected<std::string, std::string> readFileBytes(
    const std::filesystem::path& path, const platform::Storage& files = platform::systemStorage());

// The content hash of the file as it is on disk (hashContent of readFileBytes), read through a
// small buffer instead of into memory whole. Fails with the same texts.
std::expected<ContentHash, std::string> hashFile(
    const std::filesystem::path& path, const platform::Storage& files = platform::systemStorage());

}  // namespace zolm::dsl

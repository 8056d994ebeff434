#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "dsl/content_hash.hpp"

namespace zolm::dsl {

// The whole file as it is on disk, read in one go. Fails with the texts of parseDSL:
// "open <path>: <message>" or "read <path>: <message>".
std::expected<std::string, std::string> readFileBytes(const std::filesystem::path& path);

// The content hash of the file as it is on disk (hashContent of readFileBytes), read through a
// small buffer instead of into memory whole. Fails with the same texts.
std::expected<ContentHash, std::string> hashFile(const std::filesystem::path& path);

}  // namespace zolm::dsl

#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/block.hpp"
#include "dsl/content_hash.hpp"
#include "platform/storage.hpp"

namespace zolm::dsl {

// Writes the blocks as the configuration file in its normalised layout, replacing the file in
// one step (dsl/file_replace.hpp, through the storage's calls): on any failure before the new
// file is in place the previous file stays as it was and the system's error text is returned. On
// success, gives the hash of the bytes written (hashContent of renderDSL).
std::expected<ContentHash, std::string> exportDSL(
    const std::vector<Block>& blocks, const std::filesystem::path& outPath,
    const platform::Storage& files = platform::systemStorage());
// The same over views of the blocks (a decoded request body's, for one).
std::expected<ContentHash, std::string> exportDSLViews(
    std::span<const BlockView> blocks, const std::filesystem::path& outPath,
    const platform::Storage& files = platform::systemStorage());

// The file's text exactly as exportDSL writes it, without touching any file or the log.
std::string renderDSL(const std::vector<Block>& blocks);

// Re-indents a block's content by its nesting; the result always ends with exactly one LF.
std::string formatContent(std::string_view content);

}  // namespace zolm::dsl

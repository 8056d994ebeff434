#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/block.hpp"

namespace zolm::dsl {

// Reads the configuration file into its blocks, in file order. Fails with a text when the file
// cannot be opened or read, holds a line over the 65,536-byte bound, or is not valid UTF-8.
std::expected<std::vector<Block>, std::string> parseDSL(const std::filesystem::path& filename);

// The same reading over text already in memory, with the same line bound, results and log lines
// (save the line that names the file being opened).
std::expected<std::vector<Block>, std::string> parseDSLText(std::string_view text);

// The longest line read, in bytes before its LF, a CR in front of the LF included.
inline constexpr std::size_t maxLineBytes = 65535;

}  // namespace zolm::dsl

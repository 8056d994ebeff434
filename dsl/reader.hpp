#pragma once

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

}  // namespace zolm::dsl

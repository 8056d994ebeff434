#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/block.hpp"

namespace zolm::dsl {

// The block list as one JSON array with the five keys in order, no white space, and one LF
// after the closing bracket. An empty list is "[]\n".
std::string encodeBlocksJSON(const std::vector<Block>& blocks);

// Reads the first JSON value of a request body as a block list (null counts as an empty list).
// Fails with a text for anything that is not such a list.
std::expected<std::vector<Block>, std::string> decodeBlocksJSON(std::string_view body);

}  // namespace zolm::dsl

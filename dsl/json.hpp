#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/block.hpp"
#include "dsl/text_buffer.hpp"

namespace zolm::dsl {

// The block list as one JSON array with the five keys in order, no white space, and one LF
// after the closing bracket. An empty list is "[]\n".
std::string encodeBlocksJSON(const std::vector<Block>& blocks);

// The same array written piece by piece, for a list that is never held whole: begin, one
// addBlockJSON per block, end. The caller may take the bytes out of Out between the calls
// (send them and empty it).
struct BlockListJSON {
    TextBuffer Out;
    std::int64_t Count = 0;  // blocks added so far
};
void beginBlockListJSON(BlockListJSON& list);
// `knownValid`: the block's texts are well-formed UTF-8 already (the reader's are).
void addBlockJSON(BlockListJSON& list, const BlockView& block, bool knownValid);
void endBlockListJSON(BlockListJSON& list);

// Reads the first JSON value of a request body as a block list (null counts as an empty list).
// Fails with a text for anything that is not such a list.
std::expected<std::vector<Block>, std::string> decodeBlocksJSON(std::string_view body);

}  // namespace zolm::dsl

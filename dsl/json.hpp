#pragma once

#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/block.hpp"
#include "dsl/reader.hpp"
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

// The load's answer: the blocks of a checked text as the JSON array, each block encoded as the
// reader hands it out, the array handed to `send` in pieces of at least `pieceBytes` (the last
// one may be shorter), so that the JSON of a large file is never held whole. Stops when `send`
// returns false (the client is gone); then the array is not ended.
using PieceSink = std::function<bool(std::string_view piece)>;
ReadOutcome sendBlocksJSON(CheckedText text, std::size_t pieceBytes, const PieceSink& send);

// Reads a request body as a block list: one JSON value (null counts as an empty list), with
// nothing but white space around it. Fails with a text for anything that is not such a list.
std::expected<std::vector<Block>, std::string> decodeBlocksJSON(std::string_view body);

// The same list without a copy of its texts: the decoder writes each decoded text back into the
// body's own bytes, over JSON it has read already (a text's decoded form is never longer than its
// JSON form), and the blocks view them there. A text that grows when bytes that are not UTF-8
// become U+FFFD is kept in Grown. The views stay valid while the DecodedBlocks lives, also when
// it is moved.
struct DecodedBlocks {
    std::vector<BlockView> Blocks;
    std::unique_ptr<std::string> Body;
    std::list<std::string> Grown;
};
std::expected<DecodedBlocks, std::string> decodeBlockViewsJSON(std::string body);

}  // namespace zolm::dsl

#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/json.hpp"

// The block list in the form that the encoder and the page write, decoded without the general
// JSON parser, which takes every text byte by byte once it holds an escape (and every content
// line holds one). decodeBlockViewsJSON tries this first and gives any other body to the parser.
//
// The simple form: white space, "[", records separated by ",", "]", white space, the end;
// a record is "{", members separated by ",", "}"; a member is one of the five keys as the encoder
// writes them ("id", "type", "name", "comments", "content", no escapes), ":" and its value: for
// "id" an integer of at most 18 digits without a fraction or an exponent, for the others a
// string whose escapes are \", \\, \/, \b, \f, \n, \r, \t or \uXXXX of no surrogate half.
// White space may stand between all of these. The bytes are well-formed UTF-8.
// A body in this form decodes to exactly what the parser gives for it.
namespace zolm::dsl {

// Whether the body is in the simple form.
bool isSimpleBlockList(std::string_view body);

// Decodes a body in the simple form (isSimpleBlockList) in place into `decoded`, whose Body it
// is: each text is written back over JSON already read.
void decodeSimpleBlockList(DecodedBlocks& decoded);

// A body of at least `fromBytes` bytes is checked and decoded as two parts, each on a thread of
// its own: cut at the record boundary nearest its middle, each part checked for the simple
// form (and UTF-8), then each decoded in place. Gives false, with the body untouched, for a smaller
// body, one without such a boundary and one whose parts are not both of the simple form; the
// caller then judges it whole. Decoded so, a body gives exactly the blocks decodeSimpleBlockList
// gives for it.
inline constexpr std::size_t simpleInTwoFromBytes = std::size_t{4} << 20;
bool decodeSimpleBlockListInTwo(DecodedBlocks& decoded,
                                std::size_t fromBytes = simpleInTwoFromBytes);

// Room at once for the views of a body of `bodyBytes` bytes (a record takes some hundreds of
// bytes of JSON), so that a large list is not moved while it grows.
void reserveViewsFor(std::vector<BlockView>& views, std::size_t bodyBytes);

// The general way, through Boost.JSON's parser, for any body.
std::expected<DecodedBlocks, std::string> decodeBlockViewsWithParser(std::string body);

}  // namespace zolm::dsl

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dsl/block.hpp"
#include "dsl/content_hash.hpp"

// How many objects one block list changes against another, counted as the page's comparison of
// a version shows them: blocks pair up by type and name (of several with the same type and name
// the first pairs with the first, and so on; the lines after the last block pair with each
// other, and count only when they hold a line); a pair differs when its comments as the writer
// writes them, or its content apart from the indentation that the writer sets anew, differ. Line
// ends (CR LF, CR) and empty lines at the end of a text do not count; a print template's
// (ШАБЛОН) content counts as it stands.
//
// One list (the configuration file) is kept as a digest: hashes of each block's texts as read and
// as compared, by type and name, a few dozen bytes a block. The other (a version) is compared with
// it block by block as it is read, without being kept.
namespace zolm::dsl {

struct BlockChanges {
    std::int64_t OnlyInOther = 0;   // blocks the compared list has and the digest's has not
    std::int64_t OnlyInDigest = 0;  // blocks the digest's list has and the compared one has not
    std::int64_t Changed = 0;       // pairs whose comments or content differ
    friend bool operator==(const BlockChanges&, const BlockChanges&) = default;
};

struct BlockDigest {
    ContentHash Comments;  // the texts as read: equal texts need no more work
    ContentHash Content;
    ContentHash ComparedComments;  // the texts as compared
    ContentHash ComparedContent;
};

struct BlocksDigest {
    std::unordered_map<std::string, std::vector<BlockDigest>> ByKey;  // in list order
    std::int64_t Count = 0;
};

void addToDigest(BlocksDigest& digest, const BlockView& block);

// The comparison of a list with a digest, block by block in list order.
struct DigestComparison {
    const BlocksDigest* Digest = nullptr;
    std::unordered_map<std::string_view, std::size_t> Taken{};  // by key: how many are paired
    std::string Key{};                                          // room for the key of each block
    BlockChanges Changes{};
    std::int64_t Pairs = 0;
};

void compareBlock(DigestComparison& comparison, const BlockView& block);
BlockChanges comparisonResult(const DigestComparison& comparison);

// The digest of `digested` compared with `compared`.
BlockChanges countBlockChanges(const std::vector<Block>& digested,
                               const std::vector<Block>& compared);

// The texts as compared (exposed for tests).
std::string comparedComments(std::string_view comments);
std::string comparedContent(std::string_view type, std::string_view content);

}  // namespace zolm::dsl

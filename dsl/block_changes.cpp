/*
 * Counts how two block lists differ by hashing one list and running the other past those hashes.
 * addToDigest files four hashes of each block under its type and name; compareBlock then looks up
 * each block of the other list, pairs it with the next unpaired entry of that key and compares
 * hashes; comparisonResult derives what was left over. The digest must be complete before the
 * first compareBlock, and must stay alive and unchanged until the result is taken, because the
 * comparison points into it. Block numbers and the order of blocks with different keys play no
 * part.
 */
#include "dsl/block_changes.hpp"

#include "dsl/text.hpp"

namespace zolm::dsl {
namespace {

// Every piece of `text` between LFs (n LFs give n + 1 lines) as `putLine(out, line)` puts it,
// joined by LF.
template <class PutLine>
std::string eachLine(std::string_view text, PutLine&& putLine) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        putLine(out, text.substr(start, lf == std::string_view::npos ? lf : lf - start));
        if (lf == std::string_view::npos) {
            return out;
        }
        out += '\n';
        start = lf + 1;
    }
}

// CR LF and a lone CR become LF, and the LFs at the end go: the lines of the text without the
// empty lines at its end.
std::string withoutLineEndsAtTheEnd(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR before an LF is dropped because that LF is copied on its own turn, so "a\r\nb\rc"
        // becomes "a\nb\nc".
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// Replaces whatever the key held, so one string can serve block after block. The zero byte keeps
// type "ab" with name "c" apart from type "a" with name "bc".
void appendKey(std::string& key, std::string_view type, std::string_view name) {
    key.assign(type);
    key += '\0';
    key += name;
}

BlockDigest digestOf(const BlockView& block) {
    return {.Comments = hashContent(block.Comments),
            .Content = hashContent(block.Content),
            .ComparedComments = hashContent(comparedComments(block.Comments)),
            .ComparedContent = hashContent(comparedContent(block.Type, block.Content))};
}

bool sameTexts(const BlockDigest& digested, const BlockView& block) {
    const ContentHash comments = hashContent(block.Comments);
    const ContentHash content = hashContent(block.Content);
    if (comments == digested.Comments && content == digested.Content) {
        return true;
    }
    // Only a text whose raw hash differs is normalised and hashed again. The block's own type
    // suits both sides, since partners share a key.
    return (comments == digested.Comments ||
            hashContent(comparedComments(block.Comments)) == digested.ComparedComments) &&
           (content == digested.Content ||
            hashContent(comparedContent(block.Type, block.Content)) == digested.ComparedContent);
}

// The lines after the last block when there are none: the empty line that the writer puts after
// the last block gives such a record, and a file without it gives none.
bool holdsNothing(const BlockView& block) {
    return block.Type == eofCommentsType && comparedComments(block.Comments).empty();
}

}  // namespace

// A line "note" becomes "# note", while empty lines and lines already starting with '#' after
// trimming stay as they are.
std::string comparedComments(std::string_view comments) {
    return withoutLineEndsAtTheEnd(eachLine(comments, [](std::string& out, std::string_view line) {
        const std::string_view trimmed = trimWhiteSpace(line);
        if (!trimmed.empty() && trimmed.front() != '#') {
            out += "# ";
        }
        out += line;
    }));
}

std::string comparedContent(std::string_view type, std::string_view content) {
    // Line ends are unified before the split, so that a lone CR also separates lines to be
    // trimmed.
    std::string lines = withoutLineEndsAtTheEnd(content);
    if (type == templateType) {
        return lines;
    }
    return eachLine(lines,
                    [](std::string& out, std::string_view line) { out += trimWhiteSpace(line); });
}

void addToDigest(BlocksDigest& digest, const BlockView& block) {
    if (holdsNothing(block)) {
        return;
    }
    std::string key;
    appendKey(key, block.Type, block.Name);
    digest.ByKey[std::move(key)].push_back(digestOf(block));
    ++digest.Count;
}

void compareBlock(DigestComparison& comparison, const BlockView& block) {
    if (holdsNothing(block)) {
        return;
    }
    appendKey(comparison.Key, block.Type, block.Name);
    const auto found = comparison.Digest->ByKey.find(comparison.Key);
    if (found == comparison.Digest->ByKey.end()) {
        ++comparison.Changes.OnlyInOther;
        return;
    }
    // The map's key views the digest's own string; a view of comparison.Key would change with the
    // next block.
    std::size_t& taken = comparison.Taken[found->first];
    // With two digest entries under a key, a third compared block finds taken at 2 and has no
    // partner.
    if (taken == found->second.size()) {
        ++comparison.Changes.OnlyInOther;
        return;
    }
    const BlockDigest& partner = found->second[taken++];
    ++comparison.Pairs;
    if (!sameTexts(partner, block)) {
        ++comparison.Changes.Changed;
    }
}

BlockChanges comparisonResult(const DigestComparison& comparison) {
    BlockChanges changes = comparison.Changes;
    // Correct only once the whole other list has been compared: 5 digested blocks and 3 pairs
    // leave 2. Blocks that hold nothing enter neither number.
    changes.OnlyInDigest = comparison.Digest->Count - comparison.Pairs;
    return changes;
}

BlockChanges countBlockChanges(const std::vector<Block>& digested,
                               const std::vector<Block>& compared) {
    BlocksDigest digest;
    for (const Block& block : digested) {
        addToDigest(digest, viewOf(block));
    }
    DigestComparison comparison{.Digest = &digest};
    for (const Block& block : compared) {
        compareBlock(comparison, viewOf(block));
    }
    return comparisonResult(comparison);
}

}  // namespace zolm::dsl

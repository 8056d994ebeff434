#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolm::dsl {

// One top-level block of the configuration file. The reader numbers blocks in file order; the
// numbers never reach the file. A block of type "EOF_COMMENTS" carries the lines after the last
// block.
struct Block {
    std::int64_t ID = 0;
    std::string Type;
    std::string Name;
    std::string Comments;  // top-level lines before the header, joined by LF, no LF at the end
    std::string Content;   // body lines as read, each followed by one LF

    friend bool operator==(const Block&, const Block&) = default;
};

// A block whose texts are views: into the text being read, into a scratch space of the reader, or
// into a Block. Valid only as long as what they view.
struct BlockView {
    std::int64_t ID = 0;
    std::string_view Type;
    std::string_view Name;
    std::string_view Comments;
    std::string_view Content;
};

inline BlockView viewOf(const Block& block) {
    return {block.ID, block.Type, block.Name, block.Comments, block.Content};
}

// The blocks as views, for the functions that take views.
inline std::vector<BlockView> viewsOf(const std::vector<Block>& blocks) {
    std::vector<BlockView> views;
    views.reserve(blocks.size());
    for (const Block& block : blocks) {
        views.push_back(viewOf(block));
    }
    return views;
}

inline Block blockOf(const BlockView& view) {
    return Block{.ID = view.ID,
                 .Type = std::string(view.Type),
                 .Name = std::string(view.Name),
                 .Comments = std::string(view.Comments),
                 .Content = std::string(view.Content)};
}

inline constexpr std::string_view eofCommentsType = "EOF_COMMENTS";

// A print template: its content is markup, which the writer keeps as it stands.
inline constexpr std::string_view templateType = "ШАБЛОН";

}  // namespace zolm::dsl

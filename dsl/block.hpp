#pragma once

#include <cstdint>
#include <string>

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

inline constexpr std::string_view eofCommentsType = "EOF_COMMENTS";

// A print template: its content is markup, which the writer keeps as it stands.
inline constexpr std::string_view templateType = "ШАБЛОН";

}  // namespace zolm::dsl

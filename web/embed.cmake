# Turns the assembled editor page into a C++ source that holds its bytes unchanged.
# Usage: cmake -DINPUT=index.html -DOUTPUT=index_html.cpp -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from the editor page assembled by web/assemble.cmake; do not edit.
#include \"web/index_html.hpp\"

namespace zolm::service {
namespace {
const unsigned char pageBytes[] = {
${bytes}0x00};
}  // namespace

const std::string_view indexHTML(reinterpret_cast<const char*>(pageBytes), ${byteCount});

}  // namespace zolm::service
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

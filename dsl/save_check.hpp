#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsl/block.hpp"

// The save guard: whether a block list, once written, loads back as the same blocks.
//
// Writing and reading a list again may change it only as one load and save change a well-formed
// file: comment lines gain "# ", content is re-indented, a name is trimmed and its runs of white
// space become single spaces (CR, tab, U+2028 and the rest of the white-space set count as white
// space in a name), CRs at the end of lines go, byte-order marks that would begin the file go,
// and the lines of an EOF_COMMENTS record that is not last join the comments of the block after
// it. Every list for which that is not all is
// refused, by the first record that breaks one of these rules, checked in this order:
//
// EOF_COMMENTS records (the writer keeps only their comment lines):
//   - a name holding anything but white space: "имя служебной записи EOF_COMMENTS не
//     записывается в файл"
//   - content holding anything but white space: "содержимое служебной записи EOF_COMMENTS не
//     записывается в файл"
//   - a comment line over the line bound, as below
// Every other record:
//   - an empty type: "тип блока не указан"
//   - a type that is not exactly one of the 14 root and 8 nested openers (white space in it
//     included): "неизвестный тип блока"
//   - an LF in the name: "в имени есть перевод строки"
//   - the header line (type, a space, name) over the line bound: "заголовок слишком длинный
//     (больше 65535 байт)"
//   - a comment line over the line bound, "# " counted where the writer adds it, trailing CRs
//     not: "строка N комментариев слишком длинная (больше 65535 байт)", N counting the lines of
//     Comments from 1
//   - content, line by line, with the reader's nesting starting at 1 (a line's first word, after
//     leading white space, opens when it is a nested opener and closes when it is a closer; blank
//     lines and lines whose first character is "#" do neither). The content of a print template
//     ("ШАБЛОН") is written as it stands but read with the same nesting, so it is checked the
//     same way.
//       - a closer met at depth 1 would end the block there: "<closer> без открывающего слова"
//       - a line over the line bound as written: for a template the line as it stands, CRs
//         included; for every other type the line trimmed, after 4 spaces per depth (a closer
//         counts at the depth it closes to): "слишком длинная строка (больше 65535 байт)"
//       - depth above 1 after the last line would make the following blocks its content: the
//         outermost construct still open, at its opening line: "<opener> без закрывающего слова
//         <getCloserForType(opener)>"
// Content problems name their line (from 1, the lines of Content as cut at every LF).
// The list is assumed to be valid UTF-8, as the JSON decoder gives it.
namespace zolm::dsl {

struct SaveProblem {
    std::size_t Index = 0;  // the record's position in the list, from 0
    std::int64_t ID = 0;    // the record's ID as given (IDs need not be unique)
    std::string Type;
    std::string Name;
    std::optional<std::int64_t> Line;  // the content line, from 1; none outside the content
    std::string Reason;                // one of the texts above

    friend bool operator==(const SaveProblem&, const SaveProblem&) = default;
};

// The first problem of the list in list order, or none when the list loads back as it is.
std::optional<SaveProblem> findSaveProblem(const std::vector<Block>& blocks);
// The same over views of the blocks.
std::optional<SaveProblem> findSaveProblemInViews(std::span<const BlockView> blocks);

// One line of text for the answer and the log:
//   Блок <Type> «<Name>» (id <ID>), строка <Line> содержимого: <Reason>
// The type is left out when empty, the name with its quotes when empty, the line part when there
// is no line. In type and name LF, CR and tab show as \n, \r and \t, other control characters as
// \xHH; each is cut after 60 characters with "…".
std::string describeSaveProblem(const SaveProblem& problem);

}  // namespace zolm::dsl

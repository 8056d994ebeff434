# Writes the engine's keyword table from the language file: the three keyword sets in their order
# of declaration and the closing keyword of each block type, as C++ initialisers that
# dsl/keywords.cpp includes. The page reads the same file (web/script/language.js).
# Usage: cmake -DINPUT=language.json -DOUTPUT=keyword_table.inc -P keyword_table.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${INPUT}" language)

# A word goes into a C++ string literal as it is: it must hold no quote, backslash or white space.
function(checkWord word)
    if(word STREQUAL "" OR word MATCHES "[\"\\\\ \t\r\n]")
        message(FATAL_ERROR "${INPUT}: \"${word}\" cannot be a keyword")
    endif()
endfunction()

set(keywords "")
set(count 0)
foreach(set rootOpeners nestedOpeners closers)
    string(SUBSTRING "${set}" 0 1 initial)
    string(TOUPPER "${initial}" initial)
    string(SUBSTRING "${set}" 1 -1 rest)
    string(REGEX REPLACE "s$" "" kind "${initial}${rest}")
    string(JSON length LENGTH "${language}" ${set})
    math(EXPR last "${length} - 1")
    foreach(index RANGE ${last})
        string(JSON word GET "${language}" ${set} ${index})
        checkWord("${word}")
        string(APPEND keywords "    {\"${word}\", KeywordKind::${kind}},\n")
        math(EXPR count "${count} + 1")
    endforeach()
endforeach()

set(closers "")
string(JSON typeCount LENGTH "${language}" closerOfType)
math(EXPR last "${typeCount} - 1")
foreach(index RANGE ${last})
    string(JSON type MEMBER "${language}" closerOfType ${index})
    string(JSON closer GET "${language}" closerOfType "${type}")
    checkWord("${type}")
    checkWord("${closer}")
    string(APPEND closers "    {\"${type}\", \"${closer}\"},\n")
endforeach()
string(JSON otherCloser GET "${language}" otherCloser)
checkWord("${otherCloser}")

file(WRITE "${OUTPUT}.tmp"
"// Generated from dsl/language.json by dsl/keyword_table.cmake; do not edit.

// rootOpeners, nestedOpeners and closers, each in its order of declaration.
constexpr std::array<Keyword, ${count}> declaredKeywords{{
${keywords}}};

// The closing keyword of a top-level block by its type; every other type takes otherCloser.
constexpr std::array<TypeCloser, ${typeCount}> closersByType{{
${closers}}};
constexpr std::string_view otherCloser = \"${otherCloser}\";
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

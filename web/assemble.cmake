# Puts the editor page together: the skeleton web/page.html with the style files in place of its
# line "/* @styles */", in the order of web/page_parts.cmake with one blank line between two files,
# the bundled script (web/bundle.cmake) in place of its line "// @scripts" and the code editor's
# library in place of its line "// @code-kit". The bytes are copied unchanged.
# Usage: cmake -DSCRIPT=page.js -DKIT=code-kit.js -DOUTPUT=index.html -P assemble.cmake
include(${CMAKE_CURRENT_LIST_DIR}/page_parts.cmake)

# The named files one after the other, each ending with a line break.
function(joinFiles result)
    set(joined "")
    set(separator "")
    foreach(part IN LISTS ARGN)
        file(READ "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${part}" text)
        if(NOT text MATCHES "\n$")
            string(APPEND text "\n")
        endif()
        string(APPEND joined "${separator}${text}")
        set(separator "\n")
    endforeach()
    set(${result} "${joined}" PARENT_SCOPE)
endfunction()

# Replaces the one line of the page that is exactly `marker`.
function(replaceMarkerLine pageVariable marker replacement)
    set(page "${${pageVariable}}")
    string(FIND "${page}" "\n${marker}\n" at)
    string(FIND "${page}" "\n${marker}\n" lastAt REVERSE)
    if(at EQUAL -1 OR NOT at EQUAL lastAt)
        message(FATAL_ERROR "web/${pageSkeleton} must hold the line \"${marker}\" exactly once")
    endif()
    math(EXPR from "${at} + 1")
    string(LENGTH "${marker}\n" markerLength)
    math(EXPR after "${from} + ${markerLength}")
    string(SUBSTRING "${page}" 0 ${from} head)
    string(SUBSTRING "${page}" ${after} -1 tail)
    set(${pageVariable} "${head}${replacement}${tail}" PARENT_SCOPE)
endfunction()

file(READ "${CMAKE_CURRENT_LIST_DIR}/${pageSkeleton}" page)
joinFiles(styles ${pageStyles})
file(READ "${SCRIPT}" scripts)
file(READ "${KIT}" kit)
replaceMarkerLine(page "/* @styles */" "${styles}")
replaceMarkerLine(page "// @scripts" "${scripts}")
replaceMarkerLine(page "// @code-kit" "${kit}")

file(WRITE "${OUTPUT}.tmp" "${page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

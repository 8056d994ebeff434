# Bundles the page's script modules into one script with esbuild, from the entry module, and
# checks that every module of web/script/ is part of it (a module that nothing imports would be
# missing from the page without a word). The bundle is minified (names shortened too: the page's
# script is about a third smaller and parses sooner); with -DREADABLE=ON it keeps the modules' own
# names (white space and comments go, names stay), so that an error or a profile of the page names
# its functions (configure with -DZOLM_READABLE_PAGE=ON for such a build).
# Usage: cmake -DESBUILD=path -DSOURCE_DIR=repository -DENTRY=web/script/main.js -DOUTPUT=page.js
#        [-DREADABLE=ON] -P bundle.cmake
cmake_minimum_required(VERSION 3.25)
set(metafile "${OUTPUT}.meta.json")
if(READABLE)
    set(minify --minify-whitespace --minify-syntax)
else()
    set(minify --minify)
endif()
execute_process(
    COMMAND "${ESBUILD}" "${ENTRY}" --bundle --format=iife --target=es2022 --charset=utf8
            ${minify} --legal-comments=none --log-level=warning
            "--metafile=${metafile}" "--outfile=${OUTPUT}.tmp"
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "esbuild failed to bundle ${ENTRY}")
endif()

file(READ "${metafile}" meta)
string(JSON inputCount LENGTH "${meta}" inputs)
set(bundled "")
math(EXPR last "${inputCount} - 1")
foreach(index RANGE ${last})
    string(JSON input MEMBER "${meta}" inputs ${index})
    list(APPEND bundled "${input}")
endforeach()
file(GLOB modules RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/web/script/*.js")
foreach(module IN LISTS modules)
    if(NOT module IN_LIST bundled)
        message(FATAL_ERROR "${module} is not imported by ${ENTRY} nor by a module it imports")
    endif()
endforeach()

# The script stands inline in the page: a "</script" in it would end the element early.
file(READ "${OUTPUT}.tmp" script)
string(TOLOWER "${script}" lowered)
string(FIND "${lowered}" "</script" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "the bundled script holds \"</script\", which would end the page's script element")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

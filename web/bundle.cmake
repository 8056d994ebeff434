# Bundles the page's script modules into two scripts with esbuild: the page's script, from its
# entry module, and the code editor's library (CodeMirror with the language's colouring), from the
# library's entry module, which the page holds as text and runs only when the editor is first
# needed or at a pause (web/script/code-kit-script.js), so that the page's start-up does not read
# it. Checks that every module of web/script/ is part of one of them (a module that nothing imports
# would be missing from the page without a word), that the page's script holds no library, and that
# the editor's library holds none of the modules that keep the page's state or reach its document,
# which would then exist twice.
#
# Both are minified (names shortened too: the scripts are about a third smaller and parse sooner);
# with -DREADABLE=ON they keep the modules' own names (white space and comments go, names stay), so
# that an error or a profile of the page names its functions (configure with
# -DZOLM_READABLE_PAGE=ON for such a build).
# Usage: cmake -DESBUILD=path -DSOURCE_DIR=repository -DENTRY=web/script/main.js -DOUTPUT=page.js
#        -DKIT_ENTRY=web/script/code-kit.js -DKIT_OUTPUT=code-kit.js [-DREADABLE=ON] -P bundle.cmake
cmake_minimum_required(VERSION 3.25)
if(READABLE)
    set(minify --minify-whitespace --minify-syntax)
else()
    set(minify --minify)
endif()

# The library's exports, the one name that its script declares.
set(kitGlobal zolmCodeKit)
# Modules that hold the page's state or reach its document: the page's script alone has them.
set(pageOnlyModules web/script/store.js web/script/probe.js web/script/dom.js)

# bundle(entry output [esbuild options...]): bundles one script; sets <output>_MODULES to the
# modules it holds.
function(bundle entry output)
    set(metafile "${output}.meta.json")
    execute_process(
        COMMAND "${ESBUILD}" "${entry}" --bundle --format=iife --target=es2022 --charset=utf8
                ${minify} --legal-comments=none --log-level=warning ${ARGN}
                "--metafile=${metafile}" "--outfile=${output}.tmp"
        WORKING_DIRECTORY "${SOURCE_DIR}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "esbuild failed to bundle ${entry}")
    endif()

    file(READ "${metafile}" meta)
    string(JSON inputCount LENGTH "${meta}" inputs)
    set(bundled "")
    math(EXPR last "${inputCount} - 1")
    foreach(index RANGE ${last})
        string(JSON input MEMBER "${meta}" inputs ${index})
        list(APPEND bundled "${input}")
    endforeach()

    # The script stands inline in the page: a "</script" in it would end the element early.
    file(READ "${output}.tmp" script)
    string(TOLOWER "${script}" lowered)
    string(FIND "${lowered}" "</script" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "the script bundled from ${entry} holds \"</script\", which would end its element in the page")
    endif()
    set(${output}_MODULES "${bundled}" PARENT_SCOPE)
endfunction()

bundle("${ENTRY}" "${OUTPUT}")
bundle("${KIT_ENTRY}" "${KIT_OUTPUT}" "--global-name=${kitGlobal}")

# The libraries (CodeMirror) are the code editor's: the page's script, read at every start-up,
# holds none of them.
foreach(module IN LISTS ${OUTPUT}_MODULES)
    if(module MATCHES "^node_modules/")
        message(FATAL_ERROR "${ENTRY} imports ${module}: a library belongs in ${KIT_ENTRY}, which the page runs when the editor is needed")
    endif()
endforeach()
foreach(module IN LISTS pageOnlyModules)
    if(module IN_LIST ${KIT_OUTPUT}_MODULES)
        message(FATAL_ERROR "${KIT_ENTRY} imports ${module}, whose state only the page's script may hold")
    endif()
endforeach()
file(GLOB modules RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/web/script/*.js")
foreach(module IN LISTS modules)
    if(NOT module IN_LIST ${OUTPUT}_MODULES AND NOT module IN_LIST ${KIT_OUTPUT}_MODULES)
        message(FATAL_ERROR "${module} is not imported by ${ENTRY} or ${KIT_ENTRY}, nor by a module they import")
    endif()
endforeach()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
file(RENAME "${KIT_OUTPUT}.tmp" "${KIT_OUTPUT}")

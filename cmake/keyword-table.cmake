# zolm_keyword_table(target): gives the target the engine's keyword table that dsl/keywords.cpp
# includes, generated at build time from dsl/language.json (the file the page reads too) by
# dsl/keyword_table.cmake. Used by the engine's library and by the fuzz targets' own build.
function(zolm_keyword_table target)
    get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(table ${generated}/dsl/keyword_table.inc)
    add_custom_command(
        OUTPUT ${table}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${root}/dsl/language.json -DOUTPUT=${table}
                -P ${root}/dsl/keyword_table.cmake
        DEPENDS ${root}/dsl/language.json ${root}/dsl/keyword_table.cmake
        COMMENT "Making the keyword table from dsl/language.json"
        VERBATIM)
    target_sources(${target} PRIVATE ${table})
    target_include_directories(${target} PRIVATE ${generated})
endfunction()

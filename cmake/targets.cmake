# What our own targets share, set target by target rather than for the whole
# tree: the warnings, and a current copy of the module beside a program that
# loads it from there.

# lux5_warnings(<target>...): the project's warning set on each target (not
# on GoogleTest's), as errors when LUX5_WARNINGS_AS_ERRORS is on (CI).
option(LUX5_WARNINGS_AS_ERRORS "Treat warnings in our own targets as errors" OFF)
function(lux5_warnings)
    foreach(target ${ARGN})
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion
                               $<$<BOOL:${LUX5_WARNINGS_AS_ERRORS}>:-Werror>)
    endforeach()
endfunction()

# lux5_copy_module_beside(<program>...): each program loads the filter module
# from beside itself by default. The module is built first and copied there
# each time the program is linked.
function(lux5_copy_module_beside)
    foreach(program ${ARGN})
        add_custom_command(TARGET ${program} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:lux5_module>
                    $<TARGET_FILE_DIR:${program}>)
        add_dependencies(${program} lux5_module)
    endforeach()
endfunction()

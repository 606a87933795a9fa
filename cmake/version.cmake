# The version is the top project's (project() in CMakeLists.txt); this gives
# it, with the maker and the copyright line, to every program and resource
# that shows them, through lux5_version.h of the target lux5_version.
set(LUX5_COMPANY_NAME "luX5NetSource project")
set(LUX5_COPYRIGHT "Copyright (c) 2026-2027 the luX5NetSource project")
set(LUX5_VERSION_HEADER ${PROJECT_BINARY_DIR}/generated/lux5_version.h)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${LUX5_VERSION_HEADER} @ONLY)
add_library(lux5_version INTERFACE)
target_include_directories(lux5_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# lux5_version_resource(<target> <rc file>): the target's version resource,
# rebuilt when the version changes (windres leaves no dependency file).
function(lux5_version_resource target rc_file)
    target_sources(${target} PRIVATE ${rc_file})
    target_link_libraries(${target} PRIVATE lux5_version)
    set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS ${LUX5_VERSION_HEADER})
endfunction()

# GoogleTest from Debian's source package, built with this build's own compiler,
# and lux5_add_test(), which runs a test program natively or under Wine.
set(LUX5_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${LUX5_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The Wine environment, without a prefix: the NAME=value lines of wine.env.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/wine.env LUX5_WINE_ENV REGEX "^[A-Z][A-Z0-9_]*=")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/wine.env)
# Runs a Windows program in a fresh copy of a prefix (see the script).
set(LUX5_RUN_IN_OWN_PREFIX ${CMAKE_CURRENT_LIST_DIR}/run_in_own_prefix.sh)

if(WIN32)
    # One private prefix for the whole run, kept warm by a persistent wineserver.
    set(LUX5_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    set(LUX5_TEST_ENV "WINEPREFIX=${LUX5_WINEPREFIX};${LUX5_WINE_ENV}")
    set(wine_prefix_script ${CMAKE_CURRENT_LIST_DIR}/wine-prefix.sh)
    add_test(NAME wine.start COMMAND ${wine_prefix_script} start ${LUX5_WINEPREFIX})
    add_test(NAME wine.stop COMMAND ${wine_prefix_script} stop ${LUX5_WINEPREFIX})
    set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
    set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
endif()

# The 64-bit build also runs the tests across the two kinds (32-bit and 64-bit
# programs in one prefix), with the 32-bit programs of this tree.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(LUX5_WINDOWS32_BUILD ${PROJECT_SOURCE_DIR}/build/windows CACHE PATH
        "The 32-bit (windows preset) build tree")
endif()

# lux5_add_test(<target> [args...]): one CTest entry per test program.
function(lux5_add_test target)
    add_test(NAME ${target} COMMAND ${target} ${ARGN})
    if(WIN32)
        set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${LUX5_TEST_ENV}")
    endif()
endfunction()

# lux5_add_test_in_own_prefix(<target> <prefix name>): for a test that writes
# machine-wide (registration): it runs in a fresh copy of the test prefix,
# <prefix name> in the test's build folder.
function(lux5_add_test_in_own_prefix target prefix_name)
    add_test(NAME ${target}
             COMMAND sh ${LUX5_RUN_IN_OWN_PREFIX} ${LUX5_WINEPREFIX}
                     ${CMAKE_CURRENT_BINARY_DIR}/${prefix_name} $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine)
endfunction()

# lux5_add_language_runs(<target> <gtest filter>): the words a test program
# checks follow the user's UI language, so it runs in English (LC_ALL, which
# Wine takes the UI language from too) and, with the filter's tests, again
# in Chinese as <target>.zh. LUX5_TEST_UI_LANGUAGE tells each run which.
function(lux5_add_language_runs target filter)
    set(env "LC_ALL=en_US.UTF-8;LUX5_TEST_UI_LANGUAGE=en")
    set(zh_env "LC_ALL=zh_CN.UTF-8;LUX5_TEST_UI_LANGUAGE=zh")
    if(WIN32)
        set(env "${LUX5_TEST_ENV};${env}")
        set(zh_env "${LUX5_TEST_ENV};${zh_env}")
    endif()
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${env}")
    add_test(NAME ${target}.zh COMMAND ${target} --gtest_filter=${filter})
    set_tests_properties(${target}.zh PROPERTIES ENVIRONMENT "${zh_env}")
    if(WIN32)
        set_tests_properties(${target}.zh PROPERTIES FIXTURES_REQUIRED wine)
    endif()
endfunction()

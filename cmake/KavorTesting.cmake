# kavor_add_tests(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [ENVIRONMENT <k=v...>]
#                 [NO_PCH])
# One GoogleTest executable per library folder, registered with CTest. Tests are
# discovered when CTest runs, so a build never runs test code. Tests labelled zfs get
# KAVOR_ZFS_TEST_PROPERTIES. Its files see GoogleTest and GoogleMock through the shared
# precompiled header; NO_PCH leaves it out for an executable whose compile flags differ from
# the other test executables' (GCC then reports the header as invalid, an error with -Werror).
include(GoogleTest)
find_package(GTest REQUIRED)

# Tests against zfs-fuse run one at a time: its daemon has wedged for good with several pools
# created and mounted at once. The suite's last step stops a daemon that the ZFS fixture started
# (tests/support/CMakeLists.txt); a test that hangs in a wedged daemon ends after two minutes.
set(KAVOR_ZFS_TEST_PROPERTIES FIXTURES_REQUIRED kavor_zfs_daemon RESOURCE_LOCK kavor_zfs TIMEOUT 120)

# GoogleTest and GoogleMock cost every test file about a second of parsing; they are compiled once
# into a precompiled header that every test executable reuses (KAVOR_TEST_PCH=OFF turns that
# off). The header holds system headers only, so its text is the same in every clone and ccache
# hits it (CMakeLists.txt sets the sloppiness ccache needs for precompiled headers). The carrier is
# an executable, so that it is compiled with the test executables' flags (-fPIE, not -fPIC): GCC
# ignores a precompiled header made with other flags. Its source is written into the build folder
# (only when its text changes, so a new configure does not remake the header).
# Test sources are compiled without optimisation in the sanitized debug build: under the
# sanitizers GoogleTest's macro-heavy test bodies take about ten times as long to compile at -O1,
# while the code under test, in the libraries, keeps the preset's -O1. The precompiled header's
# carrier takes the same flags, since GCC ignores a header made with another optimisation level.
add_library(kavor_test_options INTERFACE)
target_compile_options(kavor_test_options INTERFACE $<$<CONFIG:Debug>:-O0>)

option(KAVOR_TEST_PCH "Precompile GoogleTest and GoogleMock for the test executables" ON)
if(BUILD_TESTING AND KAVOR_TEST_PCH)
    file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/kavor_test_pch.cpp"
        CONTENT "// Carrier of the test executables' precompiled header (cmake/KavorTesting.cmake).\nint main() {\n    return 0;\n}\n")
    add_executable(kavor_test_pch "${PROJECT_BINARY_DIR}/kavor_test_pch.cpp")
    target_link_libraries(kavor_test_pch PRIVATE kavor::options kavor_test_options GTest::gmock GTest::gtest)
    target_precompile_headers(kavor_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()

function(kavor_add_tests name)
    if(NOT BUILD_TESTING)
        return()
    endif()
    cmake_parse_arguments(ARG "NO_PCH" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kavor::options kavor_test_options GTest::gmock GTest::gtest GTest::gtest_main)
    if(TARGET kavor_test_pch AND NOT ARG_NO_PCH)
        target_precompile_headers(${name} REUSE_FROM kavor_test_pch)
    endif()
    set(props "")
    if("zfs" IN_LIST ARG_LABELS)
        list(APPEND props ${KAVOR_ZFS_TEST_PROPERTIES})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_LIST ${name}_TESTS
        PROPERTIES ${props})

    # Properties whose value is a list (several labels, several variables) are split into
    # separate arguments on their way through gtest_discover_tests, so that only the first item
    # would stay. A CTest file of our own, read after the discovered tests, sets them whole on the
    # tests of the module's list (which leaves out test names holding square brackets).
    set(list_props "LABELS [==[${ARG_LABELS}]==]")
    if(ARG_ENVIRONMENT)
        string(APPEND list_props " ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]")
    endif()
    set(list_props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_list_properties.cmake")
    file(WRITE "${list_props_file}"
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${list_props})\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${list_props_file}")
endfunction()

# kavor_add_tests(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [ENVIRONMENT <k=v...>]
#                 [NO_PCH])
# One GoogleTest executable per library folder, registered with CTest. Tests are
# discovered when CTest runs, so a build never runs test code. Tests labelled zfs get
# KAVOR_ZFS_TEST_PROPERTIES. Its files see GoogleTest and GoogleMock through the shared
# precompiled header; NO_PCH leaves it out for an executable whose compile flags differ from
# the other test executables' (GCC then reports the header as invalid, an error with -Werror).
include(GoogleTest)
find_package(GTest REQUIRED)

# A test's time-out in CTest: DART_TESTING_TIMEOUT (1500 s unless the cache says otherwise).
if(DEFINED DART_TESTING_TIMEOUT)
    set(KAVOR_TEST_TIMEOUT ${DART_TESTING_TIMEOUT})
else()
    set(KAVOR_TEST_TIMEOUT 1500)
endif()
# Tests against zfs-fuse run one at a time: its daemon has wedged for good with several pools
# created and mounted at once. The suite's last step stops a daemon that the ZFS fixture started
# (tests/support/CMakeLists.txt). They take turns with the ZFS tests of other runs on the machine
# too, whose turns last as long as their tests (a whole suite sharing one pool takes minutes): the
# time-out leaves room for that wait, and a test that hangs in a wedged daemon is ended by the
# test watchdog two minutes after its turn began.
set(KAVOR_ZFS_TEST_SECONDS 120)
set(KAVOR_ZFS_TEST_PROPERTIES FIXTURES_REQUIRED kavor_zfs_daemon RESOURCE_LOCK kavor_zfs TIMEOUT ${KAVOR_TEST_TIMEOUT})
# The test watchdog (tests/support/test_watchdog.h) prints the stacks of a test that still runs
# after this long and aborts it, early enough that the stacks are printed before CTest ends it.
math(EXPR KAVOR_TEST_WATCHDOG_SECONDS "${KAVOR_TEST_TIMEOUT} - 120")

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

# A test executable's C++ sources are compiled in batches, each batch one compile unit that
# includes its files (KAVOR_TEST_UNITY=OFF compiles each file on its own). Under the sanitizers most
# of a test file's compile time is code generation, and much of that is the same standard-library,
# Boost and GoogleTest instantiations in every file: a batch of files emits them once. Measured on a
# batch of five files of the thread tests: 22 s of CPU instead of 38 s. The files of one executable
# therefore keep their file-local helpers apart by name. A batch includes its files by their path
# below the source folder, so its text is the same in every clone and ccache hits it there too.
option(KAVOR_TEST_UNITY "Compile each test executable's sources in batches" ON)
set(KAVOR_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per compile unit when KAVOR_TEST_UNITY is on")
if(KAVOR_TEST_UNITY)
    # A fixture class in an anonymous namespace is the base of GoogleTest's test classes; GCC warns
    # about that once the file is included rather than compiled as the main file.
    target_compile_options(kavor_test_options INTERFACE -Wno-subobject-linkage)
endif()

# kavor_test_unity_sources(<out-var> <name> <sources...>): the compile units of executable <name>.
# Files outside the source folder and non-C++ files are passed through as they are.
function(kavor_test_unity_sources out name)
    set(batchable "")
    set(result "")
    foreach(src IN LISTS ARGN)
        get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
        if(abs MATCHES "\\.cpp$" AND NOT rel MATCHES "^\\.\\.")
            list(APPEND batchable "${rel}")
        else()
            list(APPEND result "${abs}")
        endif()
    endforeach()
    list(LENGTH batchable count)
    if(count LESS 2)
        set(${out} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    list(SORT batchable)
    # Batches of nearly equal size, at most KAVOR_TEST_UNITY_BATCH files each.
    math(EXPR batches "(${count} + ${KAVOR_TEST_UNITY_BATCH} - 1) / ${KAVOR_TEST_UNITY_BATCH}")
    set(index 0)
    foreach(batch RANGE 1 ${batches})
        math(EXPR end "${count} * ${batch} / ${batches}")
        set(content "// Compile unit of ${name} (cmake/KavorTesting.cmake).\n")
        while(index LESS end)
            list(GET batchable ${index} rel)
            string(APPEND content "#include \"${rel}\"\n")
            math(EXPR index "${index} + 1")
        endwhile()
        set(unit "${CMAKE_CURRENT_BINARY_DIR}/${name}_units/unit_${batch}.cpp")
        # Written only when its text changes, so a new configure does not rebuild the batch.
        file(CONFIGURE OUTPUT "${unit}" CONTENT "${content}" @ONLY)
        list(APPEND result "${unit}")
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(kavor_add_tests name)
    if(NOT BUILD_TESTING)
        return()
    endif()
    cmake_parse_arguments(ARG "NO_PCH" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    set(sources ${ARG_SOURCES})
    if(KAVOR_TEST_UNITY)
        kavor_test_unity_sources(sources ${name} ${ARG_SOURCES})
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kavor_test_watchdog kavor::options kavor_test_options GTest::gmock GTest::gtest GTest::gtest_main)
    if(TARGET kavor_test_pch AND NOT ARG_NO_PCH)
        target_precompile_headers(${name} REUSE_FROM kavor_test_pch)
    endif()
    set(props "")
    set(watchdog "KAVOR_TEST_WATCHDOG_SECONDS=${KAVOR_TEST_WATCHDOG_SECONDS}")
    if("zfs" IN_LIST ARG_LABELS)
        list(APPEND props ${KAVOR_ZFS_TEST_PROPERTIES})
        set(watchdog "KAVOR_TEST_WATCHDOG_SECONDS=${KAVOR_ZFS_TEST_SECONDS}")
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
    set(list_props "LABELS [==[${ARG_LABELS}]==] ENVIRONMENT [==[${watchdog};${ARG_ENVIRONMENT}]==]")
    set(list_props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_list_properties.cmake")
    file(WRITE "${list_props_file}"
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${list_props})\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${list_props_file}")
endfunction()

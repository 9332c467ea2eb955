# kavor_add_tests(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [ENVIRONMENT <k=v...>])
# One GoogleTest executable per library folder, registered with CTest. Tests are
# discovered when CTest runs, so a build never runs test code. Tests labelled zfs get
# KAVOR_ZFS_TEST_PROPERTIES.
include(GoogleTest)
find_package(GTest REQUIRED)

# Tests against zfs-fuse run one at a time: its daemon has wedged for good with several pools
# created and mounted at once. The suite's last step stops a daemon that the ZFS fixture started
# (tests/support/CMakeLists.txt); a test that hangs in a wedged daemon ends after two minutes.
set(KAVOR_ZFS_TEST_PROPERTIES FIXTURES_REQUIRED kavor_zfs_daemon RESOURCE_LOCK kavor_zfs TIMEOUT 120)

function(kavor_add_tests name)
    if(NOT BUILD_TESTING)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kavor::options GTest::gmock GTest::gtest GTest::gtest_main)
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

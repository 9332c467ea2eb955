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
    set(props LABELS "${ARG_LABELS}")
    if("zfs" IN_LIST ARG_LABELS)
        list(APPEND props ${KAVOR_ZFS_TEST_PROPERTIES})
    endif()
    if(ARG_ENVIRONMENT)
        list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${props})
endfunction()

# Tests that run in the sandbox (scripts/sandbox): the system's fixed paths as private copies, the
# init-system stand-ins and a real exportfs, as root. They carry the label sandbox and skip, with
# the reason, where no sandbox can be made (not root, no namespaces).
#
# kavor_add_sandbox_tests(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <more labels...>]
#                         [ENVIRONMENT <k=v...>])
#   A GoogleTest executable as kavor_add_tests makes it, linked with kavor::test_support_sandbox,
#   whose tests call test_support::in_sandbox() or run_in_sandbox() (tests/support/sandbox.h). With
#   LABELS zfs the tests take their turns with the other ZFS tests.
#
# kavor_add_sandbox_script_test(NAME <name> SCRIPT <file> [ARGS <args...>] [INIT systemd|sysv|none]
#                               [ZFS] [SANDBOX_OPTIONS <options of scripts/sandbox...>])
#   A shell script run with bash inside a new sandbox; it exits 77 to skip.
#
#   kavor_add_sandbox_tests(nfs_sandbox_tests SOURCES tests/exports_sandbox_test.cpp LIBS kavor::nfs)
#   kavor_add_sandbox_script_test(NAME nfs_init_script SCRIPT tests/init_script_test.sh INIT sysv)
set(KAVOR_SANDBOX_SCRIPT "${PROJECT_SOURCE_DIR}/scripts/sandbox")

function(kavor_add_sandbox_tests name)
    if(NOT BUILD_TESTING)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    set(extra "")
    if(ARG_ENVIRONMENT)
        set(extra ENVIRONMENT ${ARG_ENVIRONMENT})
    endif()
    kavor_add_tests(${name}
        SOURCES ${ARG_SOURCES}
        LIBS ${ARG_LIBS} kavor::test_support_sandbox
        LABELS sandbox ${ARG_LABELS}
        ${extra})
endfunction()

function(kavor_add_sandbox_script_test)
    if(NOT BUILD_TESTING)
        return()
    endif()
    cmake_parse_arguments(ARG "ZFS" "NAME;SCRIPT;INIT" "ARGS;SANDBOX_OPTIONS" ${ARGN})
    if(NOT ARG_NAME OR NOT ARG_SCRIPT)
        message(FATAL_ERROR "kavor_add_sandbox_script_test: NAME and SCRIPT are required")
    endif()
    if(NOT ARG_INIT)
        set(ARG_INIT systemd)
    endif()
    get_filename_component(script "${ARG_SCRIPT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(options --init-program "$<TARGET_FILE:kavor_sandbox_init>" --init ${ARG_INIT} ${ARG_SANDBOX_OPTIONS})
    set(labels sandbox)
    set(props SKIP_RETURN_CODE 77)
    if(ARG_ZFS)
        list(APPEND options --zfs)
        list(APPEND labels zfs)
        list(APPEND props ${KAVOR_ZFS_TEST_PROPERTIES})
    endif()
    add_test(NAME ${ARG_NAME} COMMAND bash "${KAVOR_SANDBOX_SCRIPT}" ${options} -- bash "${script}" ${ARG_ARGS})
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${labels}" ${props})
endfunction()

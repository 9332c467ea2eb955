# Source checks that run with the tests (label unit), so that ctest, .ci/run and a landing run
# them: the include layers (scripts/check-layers), the clang-format style (scripts/check-format)
# and the relative links of the README and docs/ (scripts/check-links). Each prints the file and
# line it objects to.
if(NOT BUILD_TESTING)
    return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME layer_check
    COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/scripts/check-layers" "${PROJECT_SOURCE_DIR}")
# clang-format comes with scripts/install-deps; without it the check fails and says so.
add_test(NAME format_check
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/check-format" "${PROJECT_SOURCE_DIR}")
add_test(NAME link_check
    COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/scripts/check-links" "${PROJECT_SOURCE_DIR}")
set_tests_properties(layer_check format_check link_check PROPERTIES LABELS unit)

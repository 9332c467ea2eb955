# kavor_add_library(<name> [STATIC|SHARED|MODULE|OBJECT]
#                   [SOURCES <files...>]
#                   [PUBLIC <targets...>] [PRIVATE <targets...>])
#
# The one library target of a folder: kavor_<name>, with the alias kavor::<name> that every user
# links. Without SOURCES it takes every .cpp and .c file below the calling folder except those
# under a tests/ folder (new files join on the next build). A dependency is PUBLIC only when a
# header of the folder includes it; everything the .cpp files alone use is PRIVATE (a static
# library still hands PRIVATE libraries on to the final link). kavor::options (warnings, the
# include root) is always PUBLIC.
#
#   kavor_add_library(mtl PUBLIC kavor::common PRIVATE OpenSSL::Crypto)
#   kavor_add_tests(mtl_tests SOURCES tests/args_test.cpp LIBS kavor::mtl kavor::test_support)
function(kavor_add_library name)
    cmake_parse_arguments(ARG "STATIC;SHARED;MODULE;OBJECT" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "kavor_add_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    set(kind STATIC)
    if(ARG_SHARED)
        set(kind SHARED)
    elseif(ARG_MODULE)
        set(kind MODULE)
    elseif(ARG_OBJECT)
        set(kind OBJECT)
    endif()
    set(sources ${ARG_SOURCES})
    if(NOT sources)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS
            "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
            "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
        list(FILTER sources EXCLUDE REGEX "/tests/")
        if(NOT sources)
            message(FATAL_ERROR "kavor_add_library(${name}): no .cpp or .c files below ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
    endif()

    add_library(kavor_${name} ${kind} ${sources})
    add_library(kavor::${name} ALIAS kavor_${name})
    target_link_libraries(kavor_${name} PUBLIC kavor::options ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# BLAKE3 has no C library package in Debian 12; librust-blake3-dev ships the official
# C sources, which are compiled here into a static target.
file(GLOB KAVOR_BLAKE3_DIRS LIST_DIRECTORIES true "/usr/share/cargo/registry/blake3-*/c")
list(SORT KAVOR_BLAKE3_DIRS)
list(REVERSE KAVOR_BLAKE3_DIRS)
set(BLAKE3_SOURCE_DIR "" CACHE PATH "Folder holding the BLAKE3 C sources (blake3.c, blake3_dispatch.c, ...)")
if(NOT BLAKE3_SOURCE_DIR)
    foreach(dir IN LISTS KAVOR_BLAKE3_DIRS)
        if(EXISTS "${dir}/blake3.c" AND EXISTS "${dir}/blake3_dispatch.c" AND EXISTS "${dir}/blake3_portable.c")
            set(BLAKE3_SOURCE_DIR "${dir}" CACHE PATH "" FORCE)
            break()
        endif()
    endforeach()
endif()
if(NOT BLAKE3_SOURCE_DIR OR NOT EXISTS "${BLAKE3_SOURCE_DIR}/blake3.c")
    message(FATAL_ERROR
        "BLAKE3 C sources not found under /usr/share/cargo/registry/blake3-*/c/. "
        "Install the Debian package librust-blake3-dev (scripts/install-deps) or set BLAKE3_SOURCE_DIR.")
endif()

set(KAVOR_BLAKE3_SOURCES
    "${BLAKE3_SOURCE_DIR}/blake3.c"
    "${BLAKE3_SOURCE_DIR}/blake3_dispatch.c"
    "${BLAKE3_SOURCE_DIR}/blake3_portable.c")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    list(APPEND KAVOR_BLAKE3_SOURCES
        "${BLAKE3_SOURCE_DIR}/blake3_sse2_x86-64_unix.S"
        "${BLAKE3_SOURCE_DIR}/blake3_sse41_x86-64_unix.S"
        "${BLAKE3_SOURCE_DIR}/blake3_avx2_x86-64_unix.S"
        "${BLAKE3_SOURCE_DIR}/blake3_avx512_x86-64_unix.S")
    set(KAVOR_BLAKE3_DEFINES "")
else()
    set(KAVOR_BLAKE3_DEFINES BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512 BLAKE3_USE_NEON=0)
endif()

add_library(kavor_blake3 STATIC ${KAVOR_BLAKE3_SOURCES})
add_library(kavor::blake3 ALIAS kavor_blake3)
target_include_directories(kavor_blake3 SYSTEM PUBLIC "${BLAKE3_SOURCE_DIR}")
target_compile_definitions(kavor_blake3 PRIVATE ${KAVOR_BLAKE3_DEFINES})
set_target_properties(kavor_blake3 PROPERTIES C_STANDARD 99)

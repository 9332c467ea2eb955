# Warnings, sanitizers and the build-identity definitions shared by every target.
add_library(kavor_options INTERFACE)
add_library(kavor::options ALIAS kavor_options)

target_compile_options(kavor_options INTERFACE -Wall -Wextra)
if(KAVOR_WERROR)
    target_compile_options(kavor_options INTERFACE -Werror)
endif()
target_include_directories(kavor_options INTERFACE "${PROJECT_SOURCE_DIR}")
target_compile_definitions(kavor_options INTERFACE
    KAVOR_VERSION_TEXT="${PROJECT_VERSION}"
    _FILE_OFFSET_BITS=64)

if(KAVOR_SANITIZE)
    # Sanitizers apply to everything built here, including C sources and shared stand-ins.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # GCC 12 reports false maybe-uninitialized warnings inside the standard library when
    # sanitizers instrument it (std::function in <regex>, for one); the release build keeps it.
    target_compile_options(kavor_options INTERFACE -Wno-maybe-uninitialized)
endif()

if(KAVOR_SANITIZE_THREAD)
    if(KAVOR_SANITIZE OR KAVOR_FUZZ)
        message(FATAL_ERROR "KAVOR_SANITIZE_THREAD excludes KAVOR_SANITIZE and KAVOR_FUZZ")
    endif()
    # ThreadSanitizer on everything built here; the libraries of the system (OpenSSL, Boost) are
    # not instrumented, so races inside them stay unseen.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    # GCC 12 warns that atomic_thread_fence is not supported by ThreadSanitizer (-Wtsan) in the
    # standard library's shared_ptr and Boost's atomics; the warning is about the tool, not the code.
    target_compile_options(kavor_options INTERFACE -Wno-maybe-uninitialized $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
endif()

if(KAVOR_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KAVOR_FUZZ needs clang (libFuzzer): use the fuzz preset")
    endif()
    # Coverage for libFuzzer and both sanitizers on everything; only the fuzz targets link the
    # fuzzer's own main (fuzz/CMakeLists.txt).
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# lld links the sanitized test executables in about half the wall time of ld.bfd; it is used where
# it is installed (scripts/install-deps installs it), and
# KAVOR_LLD=OFF keeps the compiler's default linker.
option(KAVOR_LLD "Link with lld when it is installed" ON)
include(CheckLinkerFlag)
if(KAVOR_LLD)
    check_linker_flag(CXX -fuse-ld=lld KAVOR_HAVE_LLD)
    if(KAVOR_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# Each sanitized executable carries tens of megabytes of debug sections, and the test build has
# over a hundred of them: compressed, the dev build needs about a quarter less disk. The
# sanitizers' symbolizer and gdb read compressed sections.
if(KAVOR_SANITIZE OR KAVOR_SANITIZE_THREAD)
    check_linker_flag(CXX "LINKER:--compress-debug-sections=zlib" KAVOR_HAVE_COMPRESSED_DEBUG)
    if(KAVOR_HAVE_COMPRESSED_DEBUG)
        add_link_options("LINKER:--compress-debug-sections=zlib")
    endif()
endif()

# Shared compile settings and small helpers for the subsystem folders.

add_library(vantor_options INTERFACE)
target_compile_options(vantor_options INTERFACE -Wall -Wextra -Wpedantic)
if(VANTOR_WERROR)
    target_compile_options(vantor_options INTERFACE -Werror)
endif()
target_include_directories(vantor_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(vantor_options INTERFACE
    VANTOR_VERSION="${PROJECT_VERSION}"
    VANTOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VANTOR_BUILD_DIR="${PROJECT_BINARY_DIR}")

if(VANTOR_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VANTOR_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # Coverage for the fuzzer in every library, and any undefined behaviour stops the run.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(VANTOR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VANTOR_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# vantor_library(name SOURCES ... [DEPS ...]): one static library per subsystem.
function(vantor_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC vantor_options ${ARG_DEPS})
endfunction()

# vantor_gtest(name SOURCES ... [DEPS ...]): one GoogleTest executable, cases discovered.
# THREADS: the tests start threads of the program's (lanes, the hand-off, the pool's users, the
# pipe's servers) and run under ThreadSanitizer too (scripts/test --tsan runs the label
# "threads").
function(vantor_gtest name)
    cmake_parse_arguments(ARG "THREADS" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE vantor_options vantor_test_support ${ARG_DEPS}
        GTest::gtest GTest::gmock GTest::gtest_main)
    vantor_discover_tests(${name} ${ARG_THREADS})
endfunction()

# The cases of a test program, each a CTest test; `threads` labels them "threads".
function(vantor_discover_tests name threads)
    if(threads)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS threads)
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
endfunction()

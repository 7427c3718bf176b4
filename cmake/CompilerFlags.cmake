# Warnings stay clean; ccache when present keeps rebuilds fast.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wpedantic>"
  "$<$<COMPILE_LANGUAGE:CXX>:-fdiagnostics-color=always>")

# A program records only the shared libraries it calls into: pkg-config's
# lists name more, and each recorded one is loaded and resolved at every
# start. -O1 lets the linker size the symbol hash tables for fast look-ups.
add_link_options("LINKER:--as-needed" "LINKER:-O1")

# Every target includes by path from the repository root: "vorma-core/log.h".
include_directories("${PROJECT_SOURCE_DIR}")

# scripts/test --sanitize configures a second build tree with this on: every
# library, program and test under AddressSanitizer and UBSan.
option(VORMA_SANITIZE "Build everything with AddressSanitizer and UBSan" OFF)
if(VORMA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A sanitized program that runs GTK and WebKit traces its allocations in full
# (tests/sanitizer/full_unwind.cpp); elsewhere this does nothing.
function(vorma_trace_allocations_in_full target)
  if(VORMA_SANITIZE)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/sanitizer/full_unwind.cpp")
  endif()
endfunction()

# Besides ctest's one process per test, scripts/test runs each test executable
# whole, split into shards, so that faults between tests sharing a process
# show. The executables are listed in test_programs.txt in the build folder,
# one per line with how it runs there:
#   shared   - in parallel shards;
#   serial   - whole, in one process, while nothing else runs;
#   own      - not at all: its tests need a process each (ctest gives it that).
function(vorma_list_test_program target mode)
  set_property(GLOBAL APPEND PROPERTY VORMA_TEST_PROGRAMS "$<TARGET_FILE:${target}> ${mode}")
endfunction()
function(vorma_write_test_programs)
  get_property(programs GLOBAL PROPERTY VORMA_TEST_PROGRAMS)
  list(JOIN programs "\n" lines)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/test_programs.txt" CONTENT "${lines}\n")
endfunction()

# Test executables share one helper for discovery. RUN_SERIAL: ctest runs
# each of the executable's tests alone. OWN_PROCESS: its tests change what a
# process has only once (environment, signal handlers, forks), so they never
# share one.
function(vorma_add_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "RUN_SERIAL;OWN_PROCESS" "" "")
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  # The tests' own code needs no speed, and GoogleTest's macros make large
  # functions that -O2 spends a third of a test file's compile time on; the
  # code under test is built optimised in its library.
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -Og)
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  set(serial FALSE)
  if(ARG_OWN_PROCESS)
    vorma_list_test_program(${target} own)
  elseif(ARG_RUN_SERIAL)
    set(serial TRUE)
    vorma_list_test_program(${target} serial)
  else()
    vorma_list_test_program(${target} shared)
  endif()
  if(ARG_RUN_SERIAL)
    set(serial TRUE)
  endif()
  # Listing a large test program takes seconds under the sanitizers, more on
  # a busy machine: past the default 5 s ctest would run none of its tests.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "VORMA_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}" RUN_SERIAL ${serial})
endfunction()

# The build has to fit on a small disk: full debug info made the objects, the
# archives that copied them and the test programs tens of gigabytes. Line
# tables still give backtraces and sanitizer reports with files and lines.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
# Thin archives name their objects instead of copying them; the libraries are
# only ever linked inside this build tree.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

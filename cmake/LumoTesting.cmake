if(NOT LUMO_WINDOWS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  find_package(benchmark QUIET)
endif()

# lumo_use_test_files(<target>): what every test, fuzz and benchmark program
# shares: the test headers (tests/unit: TestFiles.h, the fixtures and the
# writers), and the source tree's root as LUMO_SOURCE_DIR, the one place from
# which TestFiles.h finds fixtures, artwork and corpora.
function(lumo_use_test_files target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
  target_compile_definitions(${target} PRIVATE LUMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# How the unit test files themselves compile: without optimisation. A test file
# is GoogleTest's macros expanded into long straight-line code, and optimising
# it was most of the native build's time (a large test file: 43 s of CPU at the
# build type's -O2, 13 s at -O0, both with the sanitizers) for tests that run
# in moments. The code under test keeps the build type's optimisation, and the
# sanitizers check unoptimised code as fully as optimised code.
set(LUMO_TEST_SOURCE_OPTIONS -O0)

# One precompiled header for every unit test program: GoogleTest, GoogleMock and
# the standard headers the tests use most, which every test file would
# otherwise parse again. It is built once, here, and every test program reuses
# it (REUSE_FROM), so every test program must compile with the flags of this
# target: the project's, the test files' (lumo_use_test_files) and
# LUMO_TEST_SOURCE_OPTIONS; a test program's own definitions and warning
# options do not reach the header. ccache caches files compiled with it under
# the sloppiness scripts/lib/ccache.sh sets.
if(NOT LUMO_WINDOWS)
  set(_lumo_test_pch_source ${CMAKE_BINARY_DIR}/lumo_test_pch.cpp)
  file(CONFIGURE OUTPUT ${_lumo_test_pch_source}
       CONTENT "// The precompiled header's own compile (cmake/LumoTesting.cmake).\n")
  add_library(lumo_test_pch OBJECT ${_lumo_test_pch_source})
  target_link_libraries(lumo_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_compile_options(lumo_test_pch PRIVATE ${LUMO_TEST_SOURCE_OPTIONS})
  lumo_use_test_files(lumo_test_pch)
  target_precompile_headers(lumo_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <cstdint> <filesystem> <functional> <map> <memory> <optional> <string>
    <string_view> <vector>)
endif()

# lumo_add_unit_test(<name> SOURCES <files...> LIBS <targets...>)
# A native GoogleTest executable registered with CTest, one test per case.
function(lumo_add_unit_test name)
  if(LUMO_WINDOWS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  lumo_use_test_files(${name})
  target_compile_options(${name} PRIVATE ${LUMO_TEST_SOURCE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM lumo_test_pch)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

# lumo_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark program in bench/, run by hand (not a test); built
# natively when the library is there, and only when asked for by name
# (`--target <name>`), so the test run never builds it.
function(lumo_add_benchmark name)
  if(LUMO_WINDOWS OR NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  lumo_use_test_files(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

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

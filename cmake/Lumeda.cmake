# One static library per source folder; sources are picked up by glob so a new
# file needs no edit here. Each library sees only its own folder and those of
# the libraries it links: its include directory holds one link named after its
# folder, so `#include "layer/Header.h"` of a layer it does not link fails to
# compile, header-only types included.
function(lumeda_library name dir)
  cmake_parse_arguments(ARG "" "" "PUBLIC" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    set(empty ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
    file(WRITE ${empty} "// ${dir} has no sources yet\n")
    set(sources ${empty})
  endif()
  add_library(${name} STATIC ${sources})
  get_filename_component(layer ${dir} NAME)
  set(include_dir ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${include_dir}/${layer} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${include_dir})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC})
endfunction()

# What a test asks of the "cpu" resource, in quarters of a core, when CTest
# is given a resource spec (scripts/test.sh gives it four slots per core):
# a test that computes takes a core; a terminal test, which mostly waits for
# the screen, takes half of one, so two run beside each other on one core.
# Without a spec, as in a plain `ctest -j`, these are not looked at.
set(LUMEDA_CPU_COMPUTES "cpu:4")
set(LUMEDA_CPU_WAITS "cpu:2")

# Nearly every test source includes GoogleTest and the same standard headers,
# and every integration test the JSON library through the fake server; parsing
# them was about a fifth of a test's compile time. They are precompiled once,
# in a target of their own, and each test program reuses that header, which
# needs every test program compiled with the same flags as this one.
function(lumeda_test_headers target)
  if(NOT TARGET lumeda_testheaders)
    set(source ${CMAKE_BINARY_DIR}/generated/testheaders.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Carries the tests' precompiled header.\n")
    add_library(lumeda_testheaders OBJECT ${source})
    target_link_libraries(lumeda_testheaders PRIVATE GTest::gtest nlohmann_json::nlohmann_json)
    target_precompile_headers(lumeda_testheaders PRIVATE
      <gtest/gtest.h> <nlohmann/json.hpp>
      <algorithm> <atomic> <chrono> <filesystem> <functional> <memory> <optional>
      <sstream> <string> <string_view> <thread> <vector>)
    lumeda_pch_launcher(lumeda_testheaders)
  endif()
  target_precompile_headers(${target} REUSE_FROM lumeda_testheaders)
  lumeda_pch_launcher(${target})
endfunction()

# ccache caches a compile that uses a precompiled header only when told to,
# whatever the machine's own settings say: it cannot look into the header for
# date macros or for the defines it was made with, and the header is newly made.
function(lumeda_pch_launcher target)
  if(CCACHE)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE}")
  endif()
endfunction()

# Tests of one folder: *_test.cpp are unit tests (also run under the
# sanitizers), *_it.cpp integration tests against the fake server.
function(lumeda_tests dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  string(REPLACE "/" "_" base ${dir})
  file(GLOB unit CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  file(GLOB integ CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_it.cpp)
  if(unit)
    add_executable(${base}_test ${unit})
    target_link_libraries(${base}_test PRIVATE ${ARG_LIBS} lumeda_testsupport GTest::gmock GTest::gtest_main)
    lumeda_test_headers(${base}_test)
    gtest_discover_tests(${base}_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 120
      RESOURCE_GROUPS ${LUMEDA_CPU_COMPUTES})
  endif()
  if(integ)
    add_executable(${base}_it ${integ})
    target_link_libraries(${base}_it PRIVATE ${ARG_LIBS} lumeda_testsupport lumeda_fakeserver GTest::gmock GTest::gtest_main)
    lumeda_test_headers(${base}_it)
    gtest_discover_tests(${base}_it DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration TIMEOUT 180
      RESOURCE_GROUPS ${LUMEDA_CPU_COMPUTES})
  endif()
endfunction()

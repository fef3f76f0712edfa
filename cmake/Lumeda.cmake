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
    gtest_discover_tests(${base}_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 120
      RESOURCE_GROUPS ${LUMEDA_CPU_COMPUTES})
  endif()
  if(integ)
    add_executable(${base}_it ${integ})
    target_link_libraries(${base}_it PRIVATE ${ARG_LIBS} lumeda_testsupport lumeda_fakeserver GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${base}_it DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration TIMEOUT 180
      RESOURCE_GROUPS ${LUMEDA_CPU_COMPUTES})
  endif()
endfunction()

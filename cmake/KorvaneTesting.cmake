# korvane_test(<name> SOURCES ... [LIBS ...] [PURE] [THREADS])
# One GoogleTest executable, registered with CTest as a few shards (below).
# PURE marks the tests of libraries with no GUI or sound: the sanitizer build
# runs exactly those. THREADS marks the tests that run threads against each
# other: the ThreadSanitizer build runs exactly those. Each mark is both a
# CTest label and a build target (pure_tests, threads_tests) that builds the
# marked executables, so a sanitizer tree builds only what it runs.
add_custom_target(pure_tests)
add_custom_target(threads_tests)

# Test executables keep line tables only: backtraces and breakpoints by line
# still work, and full debug information would more than double their compile
# time. Turn it on to inspect a test's variables in a debugger.
option(KORVANE_TEST_FULL_DEBUG_INFO "Full debug information in test executables" OFF)

# A test's own code is compiled without optimisation: the code it tests comes
# from the libraries, built with the tree's optimisation, and GoogleTest's
# templates compile faster at -O0 than at -O2.

# Each executable runs as a few GoogleTest shards, each running its share of
# the cases in one process: a process per case cost more than most cases
# take (a third of a second under a sanitizer), and with shards the longest
# executables do not leave one core working alone at the end of a run. A
# failing shard's log names the case; run the executable with --gtest_filter
# to repeat it.
set(korvane_test_shards 4)

function(korvane_test name)
  cmake_parse_arguments(T "PURE;THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} korvane_testing GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(${name} PRIVATE -O0)
  if(NOT KORVANE_TEST_FULL_DEBUG_INFO)
    target_compile_options(${name} PRIVATE -g1)
  endif()
  # "unit" for the tests run only in the main build.
  set(labels "")
  if(T_PURE)
    list(APPEND labels pure)
    add_dependencies(pure_tests ${name})
  endif()
  if(T_THREADS)
    list(APPEND labels threads)
    add_dependencies(threads_tests ${name})
  endif()
  if(NOT labels)
    set(labels unit)
  endif()
  set(environment GTEST_TOTAL_SHARDS=${korvane_test_shards})
  if(KORVANE_SANITIZE)
    # Left redzones of 32 bytes: with 16, a small block at the start of a
    # page looks to GCC 12's LeakSanitizer like an old glibc's dynamic TLS
    # header, and its exit scan reads a made-up range and crashes.
    list(APPEND environment ASAN_OPTIONS=redzone=32)
  endif()
  foreach(shard RANGE 1 ${korvane_test_shards})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${name}.${shard} COMMAND ${name})
    set_tests_properties(${name}.${shard} PROPERTIES LABELS "${labels}" TIMEOUT 900
      ENVIRONMENT "${environment};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

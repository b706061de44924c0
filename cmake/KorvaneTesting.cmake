# korvane_test(<name> SOURCES ... [LIBS ...] [PURE])
# One GoogleTest executable; its cases are registered with CTest one by one.
# PURE marks the tests of libraries with no GUI or sound: the sanitizer build
# runs exactly those.
function(korvane_test name)
  cmake_parse_arguments(T "PURE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} korvane_testing GTest::gtest GTest::gtest_main Threads::Threads)
  # One label per test: "pure" for the sanitizer run, "unit" for the rest.
  set(label unit)
  if(T_PURE)
    set(label pure)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT 300)
endfunction()

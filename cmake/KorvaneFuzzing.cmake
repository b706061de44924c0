# korvane_fuzzer(<name> SOURCES ... [LIBS ...] [SEED_SOURCES ...])
# A libFuzzer target over one of our readers. Built only in the fuzzing build
# (KORVANE_FUZZ=ON, clang), where every target is instrumented; `make test`
# runs each fuzzer for a bounded time (scripts/run-fuzzers). SEED_SOURCES
# build <name>_seeds, a program that writes the starting corpus (generated
# files: valid ones of every kind) into the folder it is given.
option(KORVANE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(KORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVANE_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

function(korvane_fuzzer name)
  if(NOT KORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEED_SOURCES" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_dependencies(fuzzers ${name})
  if(F_SEED_SOURCES)
    add_executable(${name}_seeds ${F_SEED_SOURCES})
    target_link_libraries(${name}_seeds PRIVATE ${F_LIBS})
    add_dependencies(fuzzers ${name}_seeds)
  endif()
endfunction()

# qx_fuzz_target(NAME SOURCES... [LIBS ...] [CORPUS folder]): a fuzz target
# built twice. NAME_replay is a plain program that feeds every file of the
# seed corpus (default: corpus/NAME beside the target's source) to the
# target's entry; it is one ctest entry, so CI replays the corpus under the
# sanitizers with the compiler it has. With -DQX_FUZZ=ON (clang only), NAME is
# also built with libFuzzer for long runs (see docs/FUZZING.md).
function(qx_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "LIBS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
  add_executable(${name}_replay ${F_UNPARSED_ARGUMENTS} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE qx_fuzzsupport ${F_LIBS})
  add_test(NAME fuzz_replay_${name} COMMAND ${name}_replay ${F_CORPUS})
  set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz_replay TIMEOUT 120)
  if(QX_FUZZ)
    add_executable(${name} ${F_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE qx_fuzzsupport ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# qx_deliverable(NAME SOURCES...): a shared library with the deliverable's own
# base name (lib prefix dropped); it reaches the system only through platform.
function(qx_deliverable name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  target_link_libraries(${name} PRIVATE platform qx_system)
  set_property(GLOBAL APPEND PROPERTY QX_DELIVERABLES ${name})
endfunction()

# qx_test(NAME SOURCES... [LIBS ...]): a GoogleTest executable registered with ctest.
function(qx_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  # Test code itself is compiled unoptimised: GoogleTest's macros cost several
  # times more to optimise than the code they test, which keeps its level.
  target_compile_options(${name} PRIVATE -O0)
  target_link_libraries(${name} PRIVATE qx_testsupport platform GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

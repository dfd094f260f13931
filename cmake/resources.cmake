# The resource compiler and qx_resources(TARGET SCRIPT [DEPENDS FILES...]):
# compiles a resource script (format described in tools/qxrc/qxrc.cpp) into a
# table that is linked into TARGET, where the platform's resource functions
# find it. Files the script names are tracked; DEPENDS adds files that other
# build rules generate, so they are made first.
add_executable(qxrc ${CMAKE_SOURCE_DIR}/tools/qxrc/qxrc.cpp)
target_include_directories(qxrc PRIVATE ${CMAKE_SOURCE_DIR}/platform/src)
target_link_libraries(qxrc PRIVATE platform)

function(qx_resources target script)
  cmake_parse_arguments(R "" "" "DEPENDS" ${ARGN})
  get_filename_component(abs ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(stem ${abs} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_rsrc.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND qxrc ${abs} ${out} ${out}.d
    DEPENDS qxrc ${abs} ${R_DEPENDS}
    DEPFILE ${out}.d
    COMMENT "Compiling resources ${script}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

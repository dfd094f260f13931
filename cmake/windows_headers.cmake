# Compiles every non-test source of every deliverable against the real Windows
# headers of the mingw-w64 cross compiler (syntax only), through the shim in
# tests/windows_headers/shim that stands in for the platform's winapi.h. One
# ctest entry per deliverable; skipped when the cross compiler is missing.

# Folders whose code is the system's own; platform/, outside/, tools/ and the
# tests are the Linux stand-ins and stay out. The PostScript plug-ins' driver
# interfaces (printoem.h of the printer-driver kit, which the cross compiler
# lacks) are declared by the shim; the installer's class-library headers are
# the platform's own subset, layered over the real windows.h (see check.sh).
set(QX_WINHDR_FOLDERS core ui render fontdata jobinfo langmon secure usb psplugin setup)

# Static libraries a deliverable is made of, itself included.
function(qx_winhdr_parts target out)
  set(parts ${target})
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    get_target_property(links ${t} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(l ${links})
      # "$<LINK_LIBRARY:WHOLE_ARCHIVE,name>" links name.
      string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,(.*)>$" "\\1" l "${l}")
      if(TARGET ${l} AND NOT l IN_LIST parts)
        get_target_property(type ${l} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
          list(APPEND parts ${l})
          list(APPEND queue ${l})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} ${parts} PARENT_SCOPE)
endfunction()

function(qx_windows_header_checks)
  find_program(QX_MINGW_CXX x86_64-w64-mingw32-g++-posix)
  set(shim ${CMAKE_SOURCE_DIR}/tests/windows_headers/shim)
  set(work ${CMAKE_BINARY_DIR}/windows_headers)
  get_property(deliverables GLOBAL PROPERTY QX_DELIVERABLES)
  # The installer is a program, not a library.
  if(TARGET setup)
    list(APPEND deliverables setup)
  endif()
  if(QX_MINGW_CXX)
    # The shim's headers are parsed once into a precompiled header that every
    # unit of the check includes first. It is made from a one-line header that
    # includes the shim's, so that the shim's own "#pragma once" is not in the
    # file being compiled (where the compiler warns about it) and is kept in
    # the precompiled state for the units' later includes.
    file(GLOB shim_headers CONFIGURE_DEPENDS ${shim}/*.h)
    file(CONFIGURE OUTPUT ${work}/pch/winapi.h CONTENT "#include \"${shim}/winapi.h\"\n")
    add_custom_command(OUTPUT ${work}/pch/winapi.h.gch
      COMMAND ${QX_MINGW_CXX} -std=c++20 -municode -DUNICODE -D_UNICODE -I${shim}
              -x c++-header ${work}/pch/winapi.h -o ${work}/pch/winapi.h.gch
      DEPENDS ${shim_headers}
      COMMENT "Precompiling the Windows headers for the cross-compile check")
    add_custom_target(windows_headers_pch ALL DEPENDS ${work}/pch/winapi.h.gch)
  endif()
  add_test(NAME windows_headers.platform_layouts
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows_headers/layouts.sh
            "${QX_MINGW_CXX}" ${work}/pch ${CMAKE_SOURCE_DIR}/platform/include ${work}/layouts)
  set_tests_properties(windows_headers.platform_layouts PROPERTIES SKIP_RETURN_CODE 77 LABELS windows_headers)
  foreach(d ${deliverables})
    get_target_property(dir ${d} SOURCE_DIR)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    string(REGEX REPLACE "/.*" "" top "${rel}")
    if(NOT top IN_LIST QX_WINHDR_FOLDERS OR rel MATCHES "/tests")
      continue()
    endif()
    qx_winhdr_parts(${d} parts)
    set(lists)
    foreach(p ${parts})
      get_target_property(pdir ${p} SOURCE_DIR)
      get_target_property(srcs ${p} SOURCES)
      set(files)
      foreach(s ${srcs})
        # Generated sources (the compiled resource tables) are left out: on
        # Windows the resource compiler makes them.
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${pdir} OUTPUT_VARIABLE abs)
        if(abs MATCHES "\\.cpp$" AND NOT abs MATCHES "/tests/" AND abs MATCHES "^${CMAKE_SOURCE_DIR}/"
           AND NOT abs MATCHES "^${CMAKE_BINARY_DIR}/")
          list(APPEND files ${abs})
        endif()
      endforeach()
      if(NOT files)
        continue()
      endif()
      # One list per static library: its include folders, definitions and
      # sources, one group per line.
      file(GENERATE OUTPUT ${work}/${d}/${p}.lst CONTENT
        "$<TARGET_PROPERTY:${p},INCLUDE_DIRECTORIES>\n$<TARGET_PROPERTY:${p},COMPILE_DEFINITIONS>\n${files}\n")
      list(APPEND lists ${work}/${d}/${p}.lst)
    endforeach()
    if(NOT lists)
      continue()
    endif()
    add_test(NAME windows_headers.${d}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows_headers/check.sh
              "${QX_MINGW_CXX}" ${work}/pch ${CMAKE_SOURCE_DIR}/platform/include ${lists})
    set_tests_properties(windows_headers.${d} PROPERTIES SKIP_RETURN_CODE 77 LABELS windows_headers)
  endforeach()
endfunction()

# Turns binary files (the segmentation models) into C++ byte arrays inside the library.
#   tessera_embed_binary(<target> <header> FILES <file>...)
# Each file "dir/name.ext" becomes, in namespace `embedded`,
#   extern const unsigned char name_ext[];
#   extern const std::size_t name_ext_size;
# declared in the generated header "<header>" that the target's sources include. The header is
# written when CMake configures, and so is each array, into a .cpp of its own; every file is a
# configure dependency, so replacing one re-embeds it on the next build.
#
# The same file, run as a script (cmake -DEMBED_INPUT=... -DEMBED_OUTPUT=... -DEMBED_NAME=...
# -P EmbedBinary.cmake), writes one such .cpp.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_INPUT)
  file(READ ${EMBED_INPUT} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  if(size EQUAL 0)
    set(bytes "0")  # an array cannot be empty; the size says 0
  else()
    # Sixteen bytes a line: a line break after every 32 hex digits, then "0x..," per byte.
    string(REPEAT "[0-9a-f]" 32 line)
    string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "\n$" "" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  endif()
  file(WRITE ${EMBED_OUTPUT}.part
       "// Generated from ${EMBED_INPUT}\n#include <cstddef>\n\nnamespace embedded {\n"
       "extern const unsigned char ${EMBED_NAME}[];\n"
       "extern const std::size_t ${EMBED_NAME}_size;\n"
       "alignas(16) const unsigned char ${EMBED_NAME}[] = {\n${bytes}\n};\n"
       "const std::size_t ${EMBED_NAME}_size = ${size};\n}  // namespace embedded\n")
  # An unchanged file keeps its time stamp, so configuring again recompiles and relinks nothing.
  file(COPY_FILE ${EMBED_OUTPUT}.part ${EMBED_OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${EMBED_OUTPUT}.part)
  return()
endif()

set(TESSERA_EMBED_BINARY_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
include(${CMAKE_CURRENT_LIST_DIR}/EmbedNames.cmake)

function(tessera_embed_binary target header)
  cmake_parse_arguments(E "" "" "FILES" ${ARGN})
  set(out_dir ${CMAKE_BINARY_DIR}/embedded)
  file(MAKE_DIRECTORY ${out_dir})
  tessera_claim_embedded_name(embedded/${header} ${CMAKE_CURRENT_SOURCE_DIR})
  set(decls "")
  foreach(file IN LISTS E_FILES)
    get_filename_component(name ${file} NAME)
    get_filename_component(path ${file} ABSOLUTE)
    string(MAKE_C_IDENTIFIER ${name} ident)
    set(out ${out_dir}/${ident}.cpp)
    tessera_claim_embedded_name(embedded/${ident}.cpp ${path})
    # Written when CMake configures (a custom command would only serve targets of the folder
    # that declares it); each file is a configure dependency, so replacing it re-embeds it.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    execute_process(
      COMMAND ${CMAKE_COMMAND} -DEMBED_INPUT=${path} -DEMBED_OUTPUT=${out} -DEMBED_NAME=${ident}
              -P ${TESSERA_EMBED_BINARY_SCRIPT}
      RESULT_VARIABLE embed_result)
    if(NOT embed_result EQUAL 0)
      message(FATAL_ERROR "Could not embed ${path}")
    endif()
    target_sources(${target} PRIVATE ${out})
    string(APPEND decls "extern const unsigned char ${ident}[];\n"
                        "extern const std::size_t ${ident}_size;\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out_dir}/${header} CONTENT
       "// Generated: binary files embedded at build time.\n#pragma once\n#include <cstddef>\n\nnamespace embedded {\n${decls}}  // namespace embedded\n")
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()

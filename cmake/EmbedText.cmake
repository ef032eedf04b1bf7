# Turns text files (GLSL) into C++ string constants, so shaders stay readable files of their
# own while the library carries them inside.
#   tessera_embed_text(<target> <header> [PRELUDE <file>...] FILES <file>...)
# Each file "dir/name.ext" becomes `extern const char* const glsl::name_ext;`, declared in the
# generated header "<header>" that the target's sources include. With PRELUDE, the preludes'
# texts, in the order given, are put into every .frag file right after its first line (the
# #version line), and a #line directive keeps compile messages pointing at the file's own lines.
# Paths are taken relative to the calling folder. The embedding happens when CMake configures;
# every embedded file is a configure dependency by its absolute path (a prelude named from
# several folders is then one dependency, not several relative ones that Ninja would see as
# rival rules), so editing one re-runs it. Two embedded files whose names would give the same
# generated name stop the configure (cmake/EmbedNames.cmake). Each complete shader (.vert,
# .frag) is also written out as the driver will see it, and its path collected in the global
# property TESSERA_EMBEDDED_SHADERS for the GLSL checks.
# With TESSERA_GLSL_ES on (the browser build), every text is rewritten for GLSL ES 3.00 on the
# way in: "#version 410 core" becomes "#version 300 es" with highp defaults for float, int and
# sampler2D (as TESSERA_GLSL_VERSION in kit/GLWeb.h does for the shaders written in C++), and the
# `precise` qualifier, which ES 3.00 does not have, is dropped.
include(${CMAKE_CURRENT_LIST_DIR}/EmbedNames.cmake)

function(tessera_glsl_for_es text_var)
  set(text "${${text_var}}")
  string(REPLACE "#version 410 core\n"
         "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n#line 2\n"
         text "${text}")
  string(REGEX REPLACE "(^|[^A-Za-z0-9_`])precise[ \t]+" "\\1" text "${text}")
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

function(tessera_embed_text target header)
  cmake_parse_arguments(E "" "" "PRELUDE;FILES" ${ARGN})
  set(out_dir ${CMAKE_BINARY_DIR}/embedded)
  file(MAKE_DIRECTORY ${out_dir}/glsl)
  tessera_claim_embedded_name(embedded/${header} ${CMAKE_CURRENT_SOURCE_DIR})
  set(prelude "")
  foreach(piece_arg IN LISTS E_PRELUDE)
    cmake_path(ABSOLUTE_PATH piece_arg NORMALIZE OUTPUT_VARIABLE piece)
    file(READ ${piece} piece_text)
    string(APPEND prelude "${piece_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${piece})
  endforeach()
  set(decls "")
  foreach(file_arg IN LISTS E_FILES)
    cmake_path(ABSOLUTE_PATH file_arg NORMALIZE OUTPUT_VARIABLE file)
    get_filename_component(name ${file} NAME)
    get_filename_component(ext ${file} LAST_EXT)
    string(MAKE_C_IDENTIFIER ${name} ident)
    tessera_claim_embedded_name(embedded/${ident}.cpp ${file})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} text)
    if(ext STREQUAL ".frag" AND E_PRELUDE)
      string(FIND "${text}" "\n" first_line_end)
      math(EXPR rest_start "${first_line_end} + 1")
      string(SUBSTRING "${text}" 0 ${rest_start} first_line)
      string(SUBSTRING "${text}" ${rest_start} -1 rest)
      set(text "${first_line}${prelude}#line 2\n${rest}")
    endif()
    if(TESSERA_GLSL_ES)
      tessera_glsl_for_es(text)
    endif()
    set(delim "tessera_glsl")
    file(CONFIGURE OUTPUT ${out_dir}/${ident}.cpp @ONLY CONTENT
         "// Generated from ${file}\nnamespace glsl {\nextern const char* const ${ident};\nconst char* const ${ident} = R\"${delim}(@text@)${delim}\";\n}\n")
    target_sources(${target} PRIVATE ${out_dir}/${ident}.cpp)
    string(APPEND decls "extern const char* const ${ident};\n")
    if(ext STREQUAL ".frag" OR ext STREQUAL ".vert")
      file(CONFIGURE OUTPUT ${out_dir}/glsl/${name} @ONLY CONTENT "@text@")
      set_property(GLOBAL APPEND PROPERTY TESSERA_EMBEDDED_SHADERS ${out_dir}/glsl/${name})
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${out_dir}/${header} CONTENT
       "// Generated: text files embedded at build time.\n#pragma once\nnamespace glsl {\n${decls}}\n")
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()

# Turns text files (GLSL) into C++ string constants at build time, so shaders stay readable
# files of their own while the library carries them inside.
#   tessera_embed_text(<target> <namespace> <file>...)
# Each file "dir/name.ext" becomes `extern const char* const <namespace>::name_ext;` declared
# in the generated header "<target>_text.h".
function(tessera_embed_text target ns)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${out_dir}/${target}_text.h)
  set(decls "")
  set(sources "")
  foreach(file IN LISTS ARGN)
    get_filename_component(abs ${file} ABSOLUTE)
    get_filename_component(name ${file} NAME)
    string(MAKE_C_IDENTIFIER ${name} ident)
    set(cpp ${out_dir}/${ident}.cpp)
    add_custom_command(
      OUTPUT ${cpp}
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${cpp} -DNS=${ns} -DIDENT=${ident}
              -P ${CMAKE_SOURCE_DIR}/cmake/EmbedOne.cmake
      DEPENDS ${abs} ${CMAKE_SOURCE_DIR}/cmake/EmbedOne.cmake
      COMMENT "Embedding ${name}")
    list(APPEND sources ${cpp})
    string(APPEND decls "extern const char* const ${ident};\n")
  endforeach()
  file(MAKE_DIRECTORY ${out_dir})
  file(CONFIGURE OUTPUT ${header} CONTENT
       "// Generated: text files embedded at build time.\n#pragma once\nnamespace ${ns} {\n${decls}}\n")
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()

# Checks every shader text with the reference GLSL compiler in both forms the builds compile:
# desktop GLSL 4.10, as the Linux and Windows builds hand it to the driver, and GLSL ES 3.00,
# made by the rewrite the browser build applies when it embeds a text (tessera_glsl_for_es in
# cmake/EmbedText.cmake). The texts are the embedded pass shaders as the driver sees them and
# every variant write_shader_variants builds from the code that builds them at run time.
#   cmake -DGLSLANG=<glslangValidator> -DTOOL=<write_shader_variants> -DSOURCE_DIR=<repo>
#         -DEMBEDDED=<file listing the embedded shaders> -DOUT=<folder> -P glsl_check.cmake
# OUT receives desktop/ and es/, each with every file checked, and variants.txt, which says what
# uses each variant.
cmake_minimum_required(VERSION 3.25)
foreach(var TOOL SOURCE_DIR EMBEDDED OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "glsl_check: ${var} is not set")
  endif()
endforeach()
if(NOT GLSLANG OR NOT EXISTS "${GLSLANG}")
  message(FATAL_ERROR "glsl_check: glslangValidator is missing (glslang-tools): run "
                      "scripts/setup-deps.sh")
endif()
include(${SOURCE_DIR}/cmake/EmbedText.cmake)

# The kit's C++ texts take their first lines from TESSERA_GLSL_VERSION (kit/GLWeb.h in the
# browser build), not from the rewrite: their ES form is checked as the rewrite makes it, which
# holds only while the two give the same lines.
file(READ ${SOURCE_DIR}/kit/GLWeb.h web_header)
string(REGEX MATCH "#define TESSERA_GLSL_VERSION[ \t\\\\\n]*\"([^\"]*)\"" found "${web_header}")
if(NOT found)
  message(FATAL_ERROR "glsl_check: kit/GLWeb.h defines no TESSERA_GLSL_VERSION as one string")
endif()
string(REPLACE "\\n" "\n" web_version "${CMAKE_MATCH_1}")
set(rewritten_version "#version 410 core\n")
tessera_glsl_for_es(rewritten_version)
string(REPLACE "#line 2\n" "" rewritten_version "${rewritten_version}")
if(NOT web_version STREQUAL rewritten_version)
  message(FATAL_ERROR "glsl_check: the ES lines of kit/GLWeb.h's TESSERA_GLSL_VERSION\n"
                      "${web_version}differ from those tessera_glsl_for_es puts in\n"
                      "${rewritten_version}")
endif()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/desktop/embedded ${OUT}/es/embedded)

# The desktop forms: the embedded files, copied so the folder holds every text checked, and
# the variants.
file(STRINGS ${EMBEDDED} embedded_files)
set(desktop_files "")
foreach(source IN LISTS embedded_files)
  get_filename_component(name ${source} NAME)
  file(COPY_FILE ${source} ${OUT}/desktop/embedded/${name})
  list(APPEND desktop_files embedded/${name})
endforeach()
list(LENGTH desktop_files embedded_count)
execute_process(COMMAND ${TOOL} ${OUT}/desktop RESULT_VARIABLE tool_result
                OUTPUT_VARIABLE tool_summary OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT tool_result EQUAL 0)
  message(FATAL_ERROR "glsl_check: ${TOOL} failed (${tool_result})")
endif()
file(STRINGS ${OUT}/desktop/variants.txt index)
foreach(line IN LISTS index)
  string(REGEX MATCH "^[^\t]+" file "${line}")
  list(APPEND desktop_files ${file})
endforeach()
file(RENAME ${OUT}/desktop/variants.txt ${OUT}/variants.txt)
list(LENGTH desktop_files desktop_count)
math(EXPR variant_count "${desktop_count} - ${embedded_count}")
message(STATUS "${embedded_count} embedded shaders and ${variant_count} built variants, "
               "${desktop_count} texts per target (write_shader_variants: ${tool_summary})")

# The ES forms.
foreach(file IN LISTS desktop_files)
  file(READ ${OUT}/desktop/${file} text)
  string(FIND "${text}" "#version 410 core\n" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "glsl_check: ${OUT}/desktop/${file} does not begin with #version 410 core")
  endif()
  tessera_glsl_for_es(text)
  file(WRITE ${OUT}/es/${file} "${text}")
endforeach()

# The compiler names each file on a line of its own, followed by its messages: prints the
# messages of each refused file under its name and what uses it, and counts them.
function(report_refused form output count_var)
  string(REPLACE ";" "<semicolon>" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(file "")
  set(count 0)
  set(reported "")
  foreach(line IN LISTS lines)
    if(line IN_LIST desktop_files)
      set(file ${line})
    elseif(line MATCHES "ERROR")
      if(NOT file STREQUAL reported)
        set(users "")
        foreach(entry IN LISTS index)
          if(entry MATCHES "^${file}\t[a-z]+\t(.*)$")
            string(SUBSTRING "${CMAKE_MATCH_1}" 0 160 users)
            set(users " (used by ${users})")
          endif()
        endforeach()
        message("${form}/${file}${users}:")
        set(reported ${file})
        math(EXPR count "${count} + 1")
      endif()
      string(REPLACE "<semicolon>" ";" line "${line}")
      message("  ${line}")
    endif()
  endforeach()
  set(${count_var} ${count} PARENT_SCOPE)
endfunction()

# Each form through the compiler, a stage at a time: the ES checks want the stage named.
set(failed "")
foreach(form desktop es)
  foreach(stage vert frag)
    set(files "")
    foreach(file IN LISTS desktop_files)
      if(file MATCHES "\\.${stage}$")
        list(APPEND files ${file})
      endif()
    endforeach()
    if(NOT files)
      continue()
    endif()
    list(LENGTH files count)
    execute_process(COMMAND ${GLSLANG} -S ${stage} ${files} WORKING_DIRECTORY ${OUT}/${form}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result EQUAL 0)
      message(STATUS "${form} ${stage}: ${count} texts accepted")
    else()
      report_refused(${form} "${output}" refused)
      message(STATUS "${form} ${stage}: ${refused} of ${count} texts refused (glslangValidator "
                     "${result}); the files are in ${OUT}/${form}")
      list(APPEND failed "${form} ${stage}")
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "glsl_check: glslangValidator refused texts of: ${failed}")
endif()

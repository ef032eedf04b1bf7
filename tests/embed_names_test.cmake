# The embedding of GLSL under any generator, and generated names that would clash, on the small
# project in tests/embed_fixture (configured and built with Ninja, which refuses two rules for
# one file, where Makefiles would go on):
#   shared_prelude  two folders naming one prelude relatively configure and build
#   same_name       two blur.frag in different folders stop the configure, both paths named
#   same_header     two embeddings into one generated header stop it too
#   cmake -DFIXTURE=<tests/embed_fixture> -DTESSERA_CMAKE_DIR=<cmake/> -DNINJA=<ninja>
#         -DWORK=<folder> -P embed_names_test.cmake
if(NOT NINJA OR NOT EXISTS "${NINJA}")
  message(FATAL_ERROR "ninja is missing ('${NINJA}'): run scripts/setup-deps.sh (ninja-build)")
endif()
file(REMOVE_RECURSE ${WORK})

function(configure_case name)
  execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -DCMAKE_MAKE_PROGRAM=${NINJA}
                          -DTESSERA_CMAKE_DIR=${TESSERA_CMAKE_DIR} -DEMBED_CASE=${name}
                          -S ${FIXTURE} -B ${WORK}/${name}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(status ${status} PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_refusal name)
  configure_case(${name})
  if(status EQUAL 0)
    message(FATAL_ERROR "${name}: the configure went through; it must stop:\n${out}")
  endif()
  foreach(needle IN LISTS ARGN)
    string(FIND "${out}" "${needle}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the configure's message does not name ${needle}:\n${out}")
    endif()
  endforeach()
  message(STATUS "${name}: refused, naming ${ARGN}")
endfunction()

configure_case(shared_prelude)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "shared_prelude: the configure failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/shared_prelude
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "shared_prelude: the Ninja build failed:\n${out}")
endif()
# The prelude, named relatively, was found from both folders and put into both shaders.
foreach(shader blur sharpen)
  file(READ ${WORK}/shared_prelude/embedded/glsl/${shader}.frag text)
  string(FIND "${text}" "fixturePrelude" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "shared_prelude: ${shader}.frag lacks the prelude:\n${text}")
  endif()
endforeach()
message(STATUS "shared_prelude: configured and built with Ninja")

expect_refusal(same_name embedded/blur_frag.cpp ${FIXTURE}/a/glsl/blur.frag
               ${FIXTURE}/b/glsl/blur.frag)
expect_refusal(same_header embedded/a_glsl.h ${FIXTURE}/a ${FIXTURE}/b)

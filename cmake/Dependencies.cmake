# OpenGL, the GLEW loader and the windowing-system pieces, as one interface target.
add_library(tessera_gl INTERFACE)

if(WIN32)
  # Debian has no mingw GLEW: compile the generated glew.c from its source package.
  set(GLEW_SOURCE_DIR ${CMAKE_SOURCE_DIR}/third_party/glew CACHE PATH "GLEW source tree")
  if(NOT EXISTS ${GLEW_SOURCE_DIR}/src/glew.c)
    message(FATAL_ERROR "GLEW sources missing in ${GLEW_SOURCE_DIR}: run scripts/setup-deps.sh")
  endif()
  add_library(glew_static STATIC ${GLEW_SOURCE_DIR}/src/glew.c)
  target_include_directories(glew_static SYSTEM PUBLIC ${GLEW_SOURCE_DIR}/include)
  target_compile_definitions(glew_static PUBLIC GLEW_STATIC GLEW_NO_GLU)
  target_compile_options(glew_static PRIVATE -w)
  target_link_libraries(glew_static PUBLIC opengl32)
  target_link_libraries(tessera_gl INTERFACE glew_static opengl32 gdi32 user32)
elseif(EMSCRIPTEN)
  # WebGL2 through emscripten's own GL layer: nothing to find, nothing to load.
  target_link_options(tessera_gl INTERFACE -sUSE_WEBGL2=1 -sMIN_WEBGL_VERSION=2
                      -sMAX_WEBGL_VERSION=2)
else()
  set(OpenGL_GL_PREFERENCE GLVND)
  find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL GLX)
  find_package(GLEW REQUIRED)
  target_link_libraries(tessera_gl INTERFACE GLEW::GLEW OpenGL::OpenGL OpenGL::EGL OpenGL::GLX
                                             ${CMAKE_DL_LIBS})
endif()

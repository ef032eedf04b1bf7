// Linux implementation of the platform services: EGL or GLX for the context identity, POSIX
// for everything else. Paths are UTF-8 already; the time as text, files and the (absent)
// debugger channel are in PlatformPosix.cpp, shared with the browser build.
#include <EGL/egl.h>
#include <GL/glew.h>
#include <GL/glx.h>

#include <cstdlib>
#include <ctime>

#include "platform/Platform.h"

namespace platform {

void* CurrentGLContext() {
  if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
  return glXGetCurrentContext();
}

bool LoadGLEntryPoints() {
  glewExperimental = GL_TRUE;
  const GLenum status = glewInit();
  if (status == GLEW_OK) return true;
  // Debian's GLEW is built for GLX: under EGL it reports that it found no GLX display after
  // it has loaded every core entry point. That is success when the entry points are there.
  if (status != GLEW_ERROR_NO_GLX_DISPLAY) return false;
  return glCreateShader && glShaderSource && glCompileShader && glCreateProgram && glLinkProgram &&
         glUseProgram && glGetUniformLocation && glProgramUniform1f && glProgramUniform2f &&
         glProgramUniform3f && glProgramUniform4f && glProgramUniform1i && glProgramUniform2i &&
         glProgramUniform3i && glProgramUniform4i && glDrawBuffers && glGenFramebuffers &&
         glBindFramebuffer && glFramebufferTexture2D && glCheckFramebufferStatus &&
         glGenVertexArrays && glBindVertexArray && glGenBuffers && glBindBuffer && glBufferData &&
         glVertexAttribPointer && glEnableVertexAttribArray && glActiveTexture && glGenQueries &&
         glQueryCounter && glGetQueryObjectui64v && glBeginQuery && glEndQuery && glIsProgram &&
         glDeleteProgram && glDeleteShader;
}

bool GetEnv(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (!text) return false;
  if (value) *value = text;
  return true;
}

Facilities Offers() {
  return {true, true};
}

std::string DocumentsFolder() {
  std::string home;
  if (!GetEnv("HOME", &home) || home.empty()) return {};
  return home + "/Documents";
}

char PathSeparator() {
  return '/';
}

int64_t WallClockNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace platform

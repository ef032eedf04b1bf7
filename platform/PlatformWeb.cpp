// Browser implementation of the platform services (emscripten): the current WebGL context for
// the context identity, the page's own environment, and no file system of the user's.
//   - GL entry points are linked in, so loading them only needs a current context.
//   - The environment is the one the page's host sets up (emscripten's, not the machine's).
//   - It offers neither GPU timers (WebGL2 has no timer queries without an extension, and the
//     kit's stand-ins measure nothing) nor user folders (no Documents folder to log into).
//   - Wall clock and monotonic clock come from the browser; the time as text, files (in
//     emscripten's own memory file system) and the absent debugger channel are the POSIX ones
//     of PlatformPosix.cpp.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdlib>
#include <ctime>

#include "platform/Platform.h"

namespace platform {

void* CurrentGLContext() {
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
  return reinterpret_cast<void*>(static_cast<intptr_t>(context));
}

bool LoadGLEntryPoints() {
  return emscripten_webgl_get_current_context() != 0;
}

bool GetEnv(const char* name, std::string* value) {
  if (name == nullptr) return false;
  const char* text = std::getenv(name);
  if (!text) return false;
  if (value) *value = text;
  return true;
}

Facilities Offers() {
  return {false, false};
}

std::string DocumentsFolder() {
  return {};
}

char PathSeparator() {
  return '/';
}

int64_t WallClockNs() {
  return static_cast<int64_t>(emscripten_date_now() * 1e6);
}

int64_t MonotonicNs() {
  return static_cast<int64_t>(emscripten_get_now() * 1e6);
}

}  // namespace platform

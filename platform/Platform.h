// The few operating-system services the plugin needs, behind one interface with a Windows
// and a Linux implementation: GL context identity, environment, folders, clocks, file
// paths, debugger output and the GL entry-point loader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// Identity of the GL context current on this thread (null when none), used to key caches of
// GL objects that may only be used in the context that made them.
void* CurrentGLContext();

// Loads the GL entry points for the current context. Returns true when every entry point the
// plugin uses is available.
bool LoadGLEntryPoints();

// True when the variable exists, whatever its value (also empty); the value goes to *value.
bool GetEnv(const char* name, std::string* value = nullptr);

// What this platform gives beyond the calls here, for the layers above to decide which of their
// features can work on it (and which of their switches to honour). The desktop platforms give
// both; the browser neither.
struct Facilities {
  bool gpuTimers = false;    // GL timer and timestamp queries that measure
  bool userFolders = false;  // the user's own folders, for files to be looked for and written
};
Facilities Offers();

// The user's Documents folder as UTF-8, without a trailing separator; empty when unknown.
// On Windows it comes from the shell, asked once per process; on Linux it is $HOME/Documents.
std::string DocumentsFolder();

// Separator between folder names in paths this platform builds.
char PathSeparator();

// Calendar time in nanoseconds (follows adjustments of the system time).
int64_t WallClockNs();

// Monotonic time in nanoseconds since an arbitrary origin.
int64_t MonotonicNs();

// Local time of a calendar time (WallClockNs), formatted "%Y-%m-%d %H:%M:%S".
std::string LocalTimeText(int64_t wallClockNs);

#if defined(_WIN32)
// A path as Windows file functions take it: UTF-8 when the bytes are valid UTF-8, otherwise
// the bytes in the ANSI code page (what the C runtime's getenv hands out). Empty in, empty
// out; empty also when neither conversion succeeds.
std::wstring ToWidePath(const std::string& text);
#endif

// Opens a file named by a path (Windows: through ToWidePath and _wfopen; Linux: the UTF-8
// bytes as they are).
FILE* OpenFile(const std::string& path, const char* mode);

// True when anything exists at the path (file or folder), by a file-status query.
bool PathExists(const std::string& path);

// Text for an attached debugger; nothing on platforms without one.
void DebugOutput(const char* text);

}  // namespace platform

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

// The user's Documents folder as UTF-8, without a trailing separator; empty when unknown.
std::string DocumentsFolder();

// Separator between folder names in paths this platform builds.
char PathSeparator();

// Calendar time in nanoseconds (follows adjustments of the system time).
int64_t WallClockNs();

// Monotonic time in nanoseconds since an arbitrary origin.
int64_t MonotonicNs();

// Opens a file named by a UTF-8 path (converted to the platform's file-name form).
FILE* OpenFile(const std::string& utf8Path, const char* mode);

// True when anything exists at the UTF-8 path (file or folder).
bool PathExists(const std::string& utf8Path);

// Text for an attached debugger; nothing on platforms without one.
void DebugOutput(const char* text);

}  // namespace platform

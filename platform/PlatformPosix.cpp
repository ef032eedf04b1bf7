// The platform services that every POSIX system (Linux, and the browser's emscripten libc)
// gives alike: the local time as text, files by UTF-8 path, and no debugger channel.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "platform/Platform.h"

namespace platform {

std::string LocalTimeText(int64_t wallClockNs) {
  const time_t when = static_cast<time_t>(wallClockNs / 1000000000);
  tm local{};
  if (!localtime_r(&when, &local)) return {};
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

void DebugOutput(const char*) {}

}  // namespace platform

/*
 * Reads one running total from the system's process counters or the allocator, for a caller to
 * compare between two moments; a linked sanitizer's count takes precedence over glibc's.
 */
#include "tools/check/ProcessMemory.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <malloc.h>

#include <cstddef>

// Present only when a sanitizer runtime is linked in.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
#endif

namespace tessera::hostkit {

int64_t ProcessMemoryInUse() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(),
                               reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters))
    return 0;
  return static_cast<int64_t>(counters.PrivateUsage);
#else
  // An undefined weak symbol has a null address, so this must be tested before the call.
  if (__sanitizer_get_current_allocated_bytes != nullptr)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
  const struct mallinfo2 info = mallinfo2();
  // Large blocks are mapped outside the arenas and counted only in hblkhd.
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

}  // namespace tessera::hostkit

// How much memory the process holds, for spotting growth over repeated work.
#pragma once

#include <cstdint>

namespace tessera::hostkit {

// Bytes the process has allocated and not freed: the heap in use with glibc (or the
// sanitizer's count of live allocations in a sanitizer build, whose quarantine keeps freed
// memory resident), the private committed bytes on Windows. Its changes matter, not its level.
int64_t ProcessMemoryInUse();

}  // namespace tessera::hostkit

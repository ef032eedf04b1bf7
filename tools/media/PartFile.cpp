// Part files for whole-or-nothing writes.
#include "tools/media/PartFile.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tessera::hostkit {

// The process id keeps two processes writing the same target apart. Two writes of one path within
// a process share the name, so they must not overlap.
std::string PartFilePath(const std::string& path) {
#if defined(_WIN32)
  const long id = static_cast<long>(_getpid());
#else
  const long id = static_cast<long>(getpid());
#endif
  return path + "." + std::to_string(id) + ".part";
}

bool CommitPartFile(const std::string& partPath, const std::string& path, std::string& error) {
  // The error_code overload reports failure without throwing.
  std::error_code fsError;
  std::filesystem::rename(std::filesystem::u8path(partPath), std::filesystem::u8path(path),
                          fsError);
  if (!fsError) return true;
  error = "cannot move " + partPath + " to " + path + ": " + fsError.message();
  DiscardPartFile(partPath);
  return false;
}

// Errors are dropped, as callers clean up here while reporting a failure of their own.
void DiscardPartFile(const std::string& partPath) {
  std::error_code fsError;
  std::filesystem::remove(std::filesystem::u8path(partPath), fsError);
}

}  // namespace tessera::hostkit

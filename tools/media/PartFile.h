// Files written whole or not at all: the data goes to a part file beside the target, named after
// it and this process, and is renamed onto the target once complete.
#pragma once

#include <string>

namespace tessera::hostkit {

// "<path>.<process id>.part": in the target's folder, so the rename stays on one file system.
std::string PartFilePath(const std::string& path);
// Renames the part file onto the target (replacing it); on failure removes the part file.
bool CommitPartFile(const std::string& partPath, const std::string& path, std::string& error);
// Removes the part file if there is one.
void DiscardPartFile(const std::string& partPath);

}  // namespace tessera::hostkit

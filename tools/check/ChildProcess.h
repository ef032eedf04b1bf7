// Runs a program as a child process and waits for it, so a case that may crash a plugin ends
// only the child. No shell is involved: the arguments reach the program as given.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessera::hostkit {

struct ChildOutcome {
  bool started = false;     // false: the program could not be run (see `description`)
  bool crashed = false;     // ended by a signal (POSIX) or an exception code (Windows)
  bool hung = false;        // still running at the time limit, and ended by the caller
  int exitCode = 0;         // the exit code when it ended normally
  std::string description;  // "exit code 1", "signal 11 (Segmentation fault)", ...
};

// Waits at most `timeoutSeconds` (0: for ever), then ends the child and says it hung. With
// `progressed`, asked every few milliseconds, the limit starts anew whenever it answers true: the
// child has hung only when it made no progress for that long.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      int timeoutSeconds = 0, const std::function<bool()>& progressed = {});

// This process's id, for names of files no other process uses.
long CurrentProcessId();

// The running executable's own path; empty when the system cannot say.
std::string OwnExecutablePath();

}  // namespace tessera::hostkit

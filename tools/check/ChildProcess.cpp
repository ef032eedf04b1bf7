/*
 * Starts a program, waits for it to end and sorts the ending into normal exit, crash or hang, with
 * one implementation for Windows and one for POSIX. Both poll about every 10 ms when a time limit
 * is set and block in the system call when there is none, so the progress callback is asked only
 * under a limit. A child that outlasts the limit is killed and waited for before RunChild returns.
 * The small helpers give the process id and the executable's path on each platform.
 */
#include "tools/check/ChildProcess.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
extern char** environ;
#endif

namespace tessera::hostkit {

#if defined(_WIN32)
namespace {

// Quotes one argument the way the C runtime's command-line parser reads it back.
std::string QuoteArgument(const std::string& argument) {
  // An empty argument has to be quoted, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
    return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special to the parser only in front of a quote: there each is doubled and
    // one more escapes the quote, so \" becomes \\\". In front of any other character they are
    // written as they were.
    if (c == '"')
      quoted.append(backslashes * 2 + 1, '\\');
    else
      quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      int timeoutSeconds, const std::function<bool()>& progressed) {
  ChildOutcome outcome;
  std::string commandLine = QuoteArgument(program);
  // Windows passes a single command line, so each argument is quoted separately for the child to
  // split it back into the same list.
  for (const std::string& argument : arguments) commandLine += " " + QuoteArgument(argument);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    outcome.description =
        "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")";
    return outcome;
  }
  const DWORD limit = timeoutSeconds > 0 ? static_cast<DWORD>(timeoutSeconds) * 1000u : INFINITE;
  constexpr DWORD kPoll = 10;
  DWORD waited = 0;
  DWORD wait = WAIT_TIMEOUT;
  // With no limit the wait is infinite and does not time out, so the loop body is not entered.
  while ((wait = WaitForSingleObject(process.hProcess, limit == INFINITE ? INFINITE : kPoll)) ==
         WAIT_TIMEOUT) {
    // Adds up nominal poll steps rather than clock time: a 2 s limit is reached after 200 polls in
    // a row without progress.
    waited = progressed && progressed() ? 0 : waited + kPoll;
    if (waited >= limit) break;
  }
  // Still WAIT_TIMEOUT only if the loop gave up at the limit; a child that ended has replaced it
  // with another value.
  if (wait == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    // Termination is asynchronous, so this waits until the process is really gone.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    outcome.started = true;
    outcome.hung = true;
    outcome.description = "hung after " + std::to_string(timeoutSeconds) + " s";
    return outcome;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  outcome.started = true;
  // Exception codes (access violation 0xC0000005, stack overflow, ...) have the top bits set;
  // abort() ends with 3.
  if (code >= 0xC0000000u || code == 3u) {
    outcome.crashed = true;
    char text[48];
    std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
    // Code 3 counts as an abort even when the program returned 3 itself, so a child should not use
    // it as an ordinary exit code.
    outcome.description = code == 3u ? "aborted" : text;
  } else {
    outcome.exitCode = static_cast<int>(code);
    outcome.description = "exit code " + std::to_string(code);
  }
  return outcome;
}

long CurrentProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

std::string OwnExecutablePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length equal to the buffer size means the path was cut off, and a cut path is reported as
  // empty.
  return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

#else

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      int timeoutSeconds, const std::function<bool()>& progressed) {
  ChildOutcome outcome;
  std::vector<char*> argv;
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.push_back(program);
  for (const std::string& argument : arguments) storage.push_back(argument);
  // Pointers are taken once storage is complete, since growing the vector could move the strings
  // they point into.
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself, so the message uses that value and not errno.
  if (spawned != 0) {
    outcome.description = "cannot start " + program + " (" + std::strerror(spawned) + ")";
    return outcome;
  }
  int status = 0;
  // Polled, so a child that never ends can be ended at the limit.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    // With a limit, WNOHANG makes this return 0 while the child still runs; without one it blocks
    // until the child ends.
    const pid_t ended = waitpid(pid, &status, timeoutSeconds > 0 ? WNOHANG : 0);
    if (ended == pid) break;
    // An interrupted wait is no failure; the loop simply asks again.
    if (ended < 0 && errno != EINTR) {
      outcome.description = "lost the child process (" + std::string(std::strerror(errno)) + ")";
      return outcome;
    }
    if (ended == 0) {
      // Progress is asked before the deadline is tested, so a child that moved on during the last
      // poll gets a full new limit.
      if (progressed && progressed())
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        // Collects the killed child so that it does not linger as a zombie, retrying when a signal
        // interrupts the wait.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.started = true;
        outcome.hung = true;
        outcome.description = "hung after " + std::to_string(timeoutSeconds) + " s";
        return outcome;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  outcome.started = true;
  if (WIFSIGNALED(status)) {
    outcome.crashed = true;
    const int signal = WTERMSIG(status);
    outcome.description = "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  } else {
    // Holds just the low eight bits of what the child returned, so 256 would arrive as 0.
    outcome.exitCode = WEXITSTATUS(status);
    outcome.description = "exit code " + std::to_string(outcome.exitCode);
  }
  return outcome;
}

long CurrentProcessId() {
  return static_cast<long>(getpid());
}

std::string OwnExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminator, so the length bounds the string; a completely filled buffer may
  // hold a truncated path and yields an empty one.
  return length > 0 && static_cast<size_t>(length) < sizeof path
             ? std::string(path, static_cast<size_t>(length))
             : std::string();
}

#endif

}  // namespace tessera::hostkit

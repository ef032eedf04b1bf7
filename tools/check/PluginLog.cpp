/*
 * Text from the plugin passes through two stages that share one mutex-guarded log. Receive cuts
 * each message into lines and queues them, and TakeNewPluginLogLines empties the queue, returning
 * the lines whose text is not yet in a set that is never cleared. PluginLogQuote touches no shared
 * state and only formats such a batch.
 */
#include "tools/check/PluginLog.h"

#include <cstring>
#include <mutex>
#include <set>

#include "tools/check/HostReads.h"

namespace tessera::hostkit {
namespace {

// A plugin may log from a thread of its own.
struct Log {
  std::mutex mutex;
  std::vector<std::string> pending;
  std::set<std::string> shown;
};

Log& TheLog() {
  static Log log;
  return log;
}

// Enough to read a shader compiler's line; a plugin that logs more still cannot flood a report.
constexpr size_t kLongestLine = 300;
constexpr size_t kMostPending = 200;

void FFGL_CALL Receive(char* text) {
  if (text == nullptr) return;
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  const char* begin = text;
  for (;;) {
    const char* end = std::strchr(begin, '\n');
    std::string line(begin, end != nullptr ? static_cast<size_t>(end - begin) : strlen(begin));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.size() > kLongestLine) line = line.substr(0, kLongestLine) + "...";
    // The cap counts waiting lines, so logging resumes after the next take. Cutting before Escaped
    // means the cut cannot split an escape sequence.
    if (!line.empty() && log.pending.size() < kMostPending) log.pending.push_back(Escaped(line));
    if (end == nullptr) break;
    begin = end + 1;
  }
}

}  // namespace

FFLogCallback PluginLogCallback() {
  return Receive;
}

std::vector<std::string> TakeNewPluginLogLines() {
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  std::vector<std::string> lines;
  // Insertion reports whether the text was new, so repeats within one batch are dropped too.
  for (const std::string& line : log.pending)
    if (log.shown.insert(line).second) lines.push_back(line);
  log.pending.clear();
  return lines;
}

std::string PluginLogQuote(const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  std::string quote = " (the plugin logged: ";
  for (size_t k = 0; k < lines.size(); ++k) quote += (k > 0 ? "; \"" : "\"") + lines[k] + "\"";
  return quote + ")";
}

}  // namespace tessera::hostkit

/*
 * Entries are merged by the text of their change, whether they come from a single call, another
 * log or a parsed one, since all three end in the private Add. Report turns the merged entries
 * into findings, while Serialise and Parse carry them through text as a list of encoded lists.
 */
#include "tools/check/StateLog.h"

#include <cstdlib>

#include "tools/check/Records.h"

namespace tessera::hostkit {

void StateLog::Add(const std::string& where, const std::string& change,
                   const std::string& driverMessage) {
  Add(Entry{change, where, driverMessage, 1});
}

void StateLog::Add(const StateLog& other) {
  for (const Entry& entry : other.entries) Add(entry);
}

void StateLog::Add(const Entry& entry) {
  for (Entry& known : entries) {
    // The earlier entry keeps its own call and driver message; only the counts add up. Counts of 3
    // and 2 give 5, reported as "and after 4 more calls".
    if (known.change == entry.change) {
      known.calls += entry.calls;
      return;
    }
  }
  entries.push_back(entry);
}

Findings StateLog::Report() const {
  Findings found;
  for (const Entry& entry : entries) {
    std::string text = entry.first + ": " + entry.change;
    if (entry.calls > 1)
      text += " (and after " + std::to_string(entry.calls - 1) +
              (entry.calls == 2 ? " more call)" : " more calls)");
    found.Add(text);
    if (!entry.driverMessage.empty()) found.AddDriverMessage(entry.driverMessage);
  }
  return found;
}

std::string StateLog::Serialise() const {
  std::vector<std::string> lines;
  for (const Entry& entry : entries)
    lines.push_back(EncodeFields(
        {entry.change, entry.first, entry.driverMessage, std::to_string(entry.calls)}));
  return EncodeFields(lines);
}

StateLog StateLog::Parse(const std::string& text) {
  StateLog log;
  for (const std::string& line : DecodeFields(text)) {
    const std::vector<std::string> fields = DecodeFields(line);
    // A record cut off before its fourth field is dropped; the complete ones before it still
    // count.
    if (fields.size() < 4) continue;
    log.Add(Entry{fields[0], fields[1], fields[2], std::atol(fields[3].c_str())});
  }
  return log;
}

}  // namespace tessera::hostkit

// What calls left changed in the host's GL state, gathered from every check for the one check
// that names it: each change once, with the first call that left it and how many did.
#pragma once

#include <string>
#include <vector>

#include "tools/check/Findings.h"

namespace tessera::hostkit {

class StateLog {
 public:
  // `where` is the call ("one instance, process (17), frame 1"); `driverMessage` what the driver
  // said about a GL error, when it said something (already quoted in `change`).
  void Add(const std::string& where, const std::string& change,
           const std::string& driverMessage = {});
  void Add(const StateLog& other);
  bool None() const { return entries.empty(); }
  // One finding per change: "<first call>: <change>", and how many more calls left it.
  Findings Report() const;

  std::string Serialise() const;
  static StateLog Parse(const std::string& text);

 private:
  struct Entry {
    std::string change;
    std::string first;
    std::string driverMessage;
    long calls = 0;
  };
  void Add(const Entry& entry);
  std::vector<Entry> entries;  // in the order they first appeared
};

}  // namespace tessera::hostkit

// The problems one check finds; it passes when there are none. Every one is kept (the JSON
// report holds them all); the text for a terminal spells out the first few and counts the rest.
#pragma once

#include <string>
#include <vector>

namespace tessera::hostkit {

class Findings {
 public:
  void Add(const std::string& problem);
  // Every finding of `other`, after these.
  void Add(const Findings& other);
  bool None() const { return all.empty(); }
  const std::vector<std::string>& All() const { return all; }
  // The first few joined by "; ", and how many more.
  std::string Text() const;

  // One line of text that Parse turns back into the same findings, for a child process's report.
  std::string Serialise() const;
  static Findings Parse(const std::string& text);

 private:
  static constexpr size_t kSpelledOut = 8;
  std::vector<std::string> all;
};

}  // namespace tessera::hostkit

// The problems one check finds; it passes when there are none. Every one is kept (the JSON
// report holds them all); the text for a terminal spells out the first few and counts the rest.
// Beside them, what the driver said about the GL errors among them and what the plugin logged
// that explains them, each once, for the JSON report (the findings quote them as well).
#pragma once

#include <string>
#include <vector>

namespace tessera::hostkit {

class Findings {
 public:
  void Add(const std::string& problem);
  // Every finding of `other`, after these, and its quotes.
  void Add(const Findings& other);
  void AddDriverMessage(const std::string& message);
  void AddPluginLog(const std::string& line);
  bool None() const { return all.empty(); }
  const std::vector<std::string>& All() const { return all; }
  const std::vector<std::string>& DriverMessages() const { return driverMessages; }
  const std::vector<std::string>& PluginLog() const { return pluginLog; }
  // The first finding with `text` added to it ("..." then " (the plugin logged ...)").
  void AppendToFirst(const std::string& text);
  // The first few joined by "; ", and how many more.
  std::string Text() const;

  // One line of text that Parse turns back into the same findings, for a child process's report.
  std::string Serialise() const;
  static Findings Parse(const std::string& text);

 private:
  static constexpr size_t kSpelledOut = 8;
  std::vector<std::string> all;
  std::vector<std::string> driverMessages;
  std::vector<std::string> pluginLog;
};

}  // namespace tessera::hostkit

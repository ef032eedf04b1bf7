/*
 * Gathers problems and the quotes that explain them in three lists, merges the lists of several
 * checks, and turns them into terminal text or a record for another process. Problems keep their
 * duplicates, while both quote lists go through AddOnce. Serialise and Parse must agree on the
 * order of the lists.
 */
#include "tools/check/Findings.h"

#include <algorithm>

#include "tools/check/Records.h"

namespace tessera::hostkit {
namespace {

void AddOnce(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

}  // namespace

void Findings::Add(const std::string& problem) {
  all.push_back(problem);
}

void Findings::Add(const Findings& other) {
  all.insert(all.end(), other.all.begin(), other.all.end());
  for (const std::string& message : other.driverMessages) AddOnce(driverMessages, message);
  for (const std::string& line : other.pluginLog) AddOnce(pluginLog, line);
}

void Findings::AddDriverMessage(const std::string& message) {
  AddOnce(driverMessages, message);
}

void Findings::AddPluginLog(const std::string& line) {
  AddOnce(pluginLog, line);
}

// Without a finding this does nothing, so a quote alone never turns a pass into a failure.
void Findings::AppendToFirst(const std::string& text) {
  if (!all.empty()) all.front() += text;
}

std::string Findings::Text() const {
  std::string text;
  for (size_t k = 0; k < all.size() && k < kSpelledOut; ++k) {
    if (k > 0) text += "; ";
    text += all[k];
  }
  // Ten findings give the first eight, then "; and 2 more".
  if (all.size() > kSpelledOut)
    text += "; and " + std::to_string(all.size() - kSpelledOut) + " more";
  return text;
}

std::string Findings::Serialise() const {
  return EncodeFields({EncodeFields(all), EncodeFields(driverMessages), EncodeFields(pluginLog)});
}

Findings Findings::Parse(const std::string& text) {
  const std::vector<std::string> parts = DecodeFields(text);
  Findings found;
  // Fields are read by position, and a missing one leaves its list empty.
  if (parts.size() > 0) found.all = DecodeFields(parts[0]);
  if (parts.size() > 1) found.driverMessages = DecodeFields(parts[1]);
  if (parts.size() > 2) found.pluginLog = DecodeFields(parts[2]);
  return found;
}

}  // namespace tessera::hostkit

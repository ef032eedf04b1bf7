/*
 * Collects the results of checks in the order they arrive and renders them as terminal text or as
 * a JSON document. The calls that record a check each build a CheckResult and pass it through
 * Keep, which shows it to the result hook before storing it; Append stores a finished result
 * without the hook. Verdicts, counts and both renderings are worked out from the stored list on
 * each call, so they reflect what has been added so far. A verdict treats a result as failed only
 * when its status is kFailed, whereas the counts keep the five statuses apart.
 */
#include "tools/check/CheckReport.h"

#include <cmath>
#include <cstdio>

namespace tessera::hostkit {
namespace {

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // Where char is signed, a byte such as 0xC3 is negative and would pass for a control
        // character without the cast.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string json = "[";
  for (size_t k = 0; k < items.size(); ++k) json += (k == 0 ? "" : ", ") + JsonText(items[k]);
  return json + "]";
}

// A number as JSON has it: no NaN or infinity (null instead), enough digits to read back.
std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // Six significant digits at most, with trailing zeros dropped: 0.5 stays 0.5 and 1234.5678
  // becomes 1234.57.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Knows only pass and fail; AddOutOfContract softens the status afterwards where that applies.
CheckResult FromFindings(std::string name, const Findings& found) {
  CheckResult result;
  result.name = std::move(name);
  result.status = found.None() ? CheckStatus::kPassed : CheckStatus::kFailed;
  result.detail = found.Text();
  result.findings = found.All();
  result.driverMessages = found.DriverMessages();
  result.pluginLog = found.PluginLog();
  return result;
}

const char* StatusWord(CheckStatus status) {
  switch (status) {
    case CheckStatus::kPassed:
      return "pass";
    case CheckStatus::kSkipped:
      return "skip";
    case CheckStatus::kWarned:
      return "warn";
    case CheckStatus::kNoted:
      return "note";
    case CheckStatus::kFailed:
      // Leaves the switch for the return below, so a value outside the enumeration also reads as a
      // failure.
      break;
  }
  return "FAIL";
}

}  // namespace

void CheckReport::Add(std::string name, bool passed, std::string detail) {
  CheckResult result;
  result.name = std::move(name);
  result.status = passed ? CheckStatus::kPassed : CheckStatus::kFailed;
  if (!passed) {
    // Copied here before the move on the next line; the other way round, the finding would be
    // taken from a moved-from string.
    result.findings.push_back(detail);
    result.detail = std::move(detail);
  }
  Keep(std::move(result));
}

void CheckReport::Add(std::string name, const Findings& found) {
  Keep(FromFindings(std::move(name), found));
}

void CheckReport::Measured(std::string name, std::string detail, std::vector<Figure> figures) {
  CheckResult result;
  result.name = std::move(name);
  // Must be set, because a new CheckResult starts out as kFailed.
  result.status = CheckStatus::kPassed;
  result.detail = std::move(detail);
  result.figures = std::move(figures);
  Keep(std::move(result));
}

void CheckReport::Skip(std::string name, std::string why) {
  CheckResult result;
  result.name = std::move(name);
  result.status = CheckStatus::kSkipped;
  result.detail = std::move(why);
  Keep(std::move(result));
}

// The hook gets the result by reference and runs before the push, so whatever it adds is in the
// stored copy too.
void CheckReport::Keep(CheckResult result) {
  if (onResult) onResult(result);
  results.push_back(std::move(result));
}

// Bypasses Keep, so the result hook is not told of this result.
void CheckReport::Append(CheckResult result) {
  results.push_back(std::move(result));
}

void CheckReport::AddOutOfContract(std::string name, const Findings& found, bool strict,
                                   const Findings& notes) {
  // Merged into a copy, so that found alone still tells a fault from a mere note below. With
  // strict off, one fault and one note give kWarned with both texts; with strict on, the same pair
  // stays kFailed; a note alone gives kNoted either way.
  Findings all = found;
  all.Add(notes);
  CheckResult result = FromFindings(std::move(name), all);
  if (!found.None() && !strict)
    result.status = CheckStatus::kWarned;
  else if (found.None() && !notes.None())
    result.status = CheckStatus::kNoted;
  Keep(std::move(result));
}

size_t CheckReport::Count(CheckStatus status) const {
  size_t count = 0;
  for (const CheckResult& r : results) count += r.status == status ? 1 : 0;
  return count;
}

bool CheckReport::AllPassed() const {
  for (const CheckResult& r : results)
    if (!r.Passed()) return false;
  // A report without any result has not passed, so a run that checked nothing cannot read as a
  // success.
  return !results.empty();
}

std::vector<std::string> CheckReport::FailedNames() const {
  std::vector<std::string> names;
  for (const CheckResult& r : results)
    if (!r.Passed()) names.push_back(r.name);
  return names;
}

std::string CheckReport::Text() const {
  std::string text;
  if (!renderer.empty()) text += "OpenGL: " + renderer + "\n";
  for (const CheckResult& r : results) {
    text += StatusWord(r.status);
    text += "  " + r.name;
    if (!r.detail.empty()) text += ": " + r.detail;
    text += "\n";
  }
  // Counts kPassed alone against all results: three passes, one skip and one note read "3 of 5
  // checks passed, 1 skipped, 1 note". Failures get no count of their own in this line.
  text += std::to_string(Count(CheckStatus::kPassed)) + " of " + std::to_string(results.size()) +
          " checks passed";
  const size_t skipped = Count(CheckStatus::kSkipped), warned = Count(CheckStatus::kWarned);
  const size_t noted = Count(CheckStatus::kNoted);
  if (skipped > 0) text += ", " + std::to_string(skipped) + " skipped";
  if (noted > 0) text += ", " + std::to_string(noted) + (noted == 1 ? " note" : " notes");
  if (warned > 0)
    text += ", " + std::to_string(warned) + (warned == 1 ? " warning" : " warnings") +
            " (input outside the FFGL contract; --strict fails them)";
  return text + "\n";
}

std::string CheckReport::Json() const {
  std::string json = "{\n  \"plugin\": {\"path\": " + JsonText(plugin.path) +
                     ", \"id\": " + JsonText(plugin.id) + ", \"name\": " + JsonText(plugin.name) +
                     ", \"type\": " + JsonText(plugin.type) +
                     ", \"version\": " + JsonText(plugin.version) + "},\n";
  json += "  \"renderer\": " + JsonText(renderer) + ",\n";
  // The std::string is needed because two character pointers cannot be joined with +.
  json += std::string("  \"passed\": ") + (AllPassed() ? "true" : "false") + ",\n";
  json += "  \"counts\": {\"checks\": " + std::to_string(results.size()) +
          ", \"passed\": " + std::to_string(Count(CheckStatus::kPassed)) +
          ", \"failed\": " + std::to_string(Count(CheckStatus::kFailed)) +
          ", \"warned\": " + std::to_string(Count(CheckStatus::kWarned)) +
          ", \"noted\": " + std::to_string(Count(CheckStatus::kNoted)) +
          ", \"skipped\": " + std::to_string(Count(CheckStatus::kSkipped)) + "},\n";
  json += "  \"checks\": [";
  for (size_t k = 0; k < results.size(); ++k) {
    const CheckResult& r = results[k];
    json += (k == 0 ? "\n" : ",\n");
    // Here "passed" is true for skipped, warned and noted checks as well, so more entries can
    // carry it than "counts.passed" says; "status" tells them apart.
    json += "    {\"name\": " + JsonText(r.name) +
            ", \"status\": " + JsonText(StatusWord(r.status)) +
            ", \"passed\": " + (r.Passed() ? "true" : "false") +
            ", \"detail\": " + JsonText(r.detail) + ", \"findings\": [";
    for (size_t f = 0; f < r.findings.size(); ++f)
      json += (f == 0 ? "" : ", ") + JsonText(r.findings[f]);
    json += "], \"figures\": {";
    // Figures become one object keyed by name, so names should differ within a check.
    for (size_t f = 0; f < r.figures.size(); ++f)
      json += (f == 0 ? "" : ", ") + JsonText(r.figures[f].name) + ": " +
              JsonNumber(r.figures[f].value);
    json += "}, \"driver_messages\": " + JsonList(r.driverMessages) +
            ", \"plugin_log\": " + JsonList(r.pluginLog) + "}";
  }
  // With no results this closes the bracket straight away, which is still a valid empty array.
  return json + "\n  ]\n}\n";
}

}  // namespace tessera::hostkit

#include "tools/check/CheckReport.h"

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

const char* StatusWord(CheckStatus status) {
  switch (status) {
    case CheckStatus::kPassed:
      return "pass";
    case CheckStatus::kSkipped:
      return "skip";
    case CheckStatus::kWarned:
      return "warn";
    case CheckStatus::kFailed:
      break;
  }
  return "FAIL";
}

}  // namespace

void CheckReport::Add(std::string name, bool passed, std::string detail) {
  results.push_back(CheckResult{std::move(name),
                                passed ? CheckStatus::kPassed : CheckStatus::kFailed,
                                passed ? std::string() : std::move(detail)});
}

void CheckReport::Measured(std::string name, std::string detail) {
  results.push_back(CheckResult{std::move(name), CheckStatus::kPassed, std::move(detail)});
}

void CheckReport::Skip(std::string name, std::string why) {
  results.push_back(CheckResult{std::move(name), CheckStatus::kSkipped, std::move(why)});
}

void CheckReport::AddOutOfContract(std::string name, bool passed, std::string detail, bool strict) {
  if (passed || strict) {
    Add(std::move(name), passed, std::move(detail));
    return;
  }
  results.push_back(CheckResult{std::move(name), CheckStatus::kWarned, std::move(detail)});
}

size_t CheckReport::Count(CheckStatus status) const {
  size_t count = 0;
  for (const CheckResult& r : results) count += r.status == status ? 1 : 0;
  return count;
}

bool CheckReport::AllPassed() const {
  for (const CheckResult& r : results)
    if (!r.Passed()) return false;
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
  text += std::to_string(Count(CheckStatus::kPassed)) + " of " + std::to_string(results.size()) +
          " checks passed";
  const size_t skipped = Count(CheckStatus::kSkipped), warned = Count(CheckStatus::kWarned);
  if (skipped > 0) text += ", " + std::to_string(skipped) + " skipped";
  if (warned > 0)
    text += ", " + std::to_string(warned) + (warned == 1 ? " warning" : " warnings") +
            " (input outside the FFGL contract; --strict fails them)";
  return text + "\n";
}

std::string CheckReport::Json(const std::string& pluginPath) const {
  std::string json = "{\n  \"plugin\": " + JsonText(pluginPath) +
                     ",\n  \"renderer\": " + JsonText(renderer) +
                     ",\n  \"passed\": " + (AllPassed() ? "true" : "false") + ",\n  \"checks\": [";
  for (size_t k = 0; k < results.size(); ++k) {
    const CheckResult& r = results[k];
    json += (k == 0 ? "\n" : ",\n");
    json += "    {\"name\": " + JsonText(r.name) +
            ", \"status\": " + JsonText(StatusWord(r.status)) +
            ", \"passed\": " + (r.Passed() ? "true" : "false") +
            ", \"detail\": " + JsonText(r.detail) + "}";
  }
  return json + "\n  ]\n}\n";
}

}  // namespace tessera::hostkit

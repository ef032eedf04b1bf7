/*
 * Keeps problem texts in the order they were added and joins them in two ways: Text shortens the
 * list for reading, while Serialise writes all of it with kBetween as separator, for Parse to
 * split again.
 */
#include "tools/check/Findings.h"

namespace tessera::hostkit {
namespace {

// Between findings in the serialised form: a character no finding contains.
constexpr char kBetween = '\x1f';

}  // namespace

void Findings::Add(const std::string& problem) {
  all.push_back(problem);
}

void Findings::Add(const Findings& other) {
  all.insert(all.end(), other.all.begin(), other.all.end());
}

std::string Findings::Text() const {
  std::string text;
  for (size_t k = 0; k < all.size() && k < kSpelledOut; ++k) {
    if (k > 0) text += "; ";
    text += all[k];
  }
  // With 11 findings, 8 are spelled out and the text ends in "; and 3 more".
  if (all.size() > kSpelledOut)
    text += "; and " + std::to_string(all.size() - kSpelledOut) + " more";
  return text;
}

std::string Findings::Serialise() const {
  std::string text;
  for (size_t k = 0; k < all.size(); ++k) {
    if (k > 0) text += kBetween;
    text += all[k];
  }
  return text;
}

Findings Findings::Parse(const std::string& text) {
  Findings found;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find(kBetween, begin);
    if (end == std::string::npos) end = text.size();
    found.Add(text.substr(begin, end - begin));
    // After the last piece this steps past the end of the text and stops the loop.
    begin = end + 1;
  }
  return found;
}

}  // namespace tessera::hostkit

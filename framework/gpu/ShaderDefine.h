// A pass shader's variant: its text with defines put right after the #version line, where
// every variant of one shader takes them.
#pragma once

#include <string>

namespace fx {

// `defines`: whole lines (each ending in a newline).
inline std::string WithDefines(const char* shader, const std::string& defines) {
  std::string text = shader;
  return text.insert(text.find('\n') + 1, defines);
}

inline std::string WithDefine(const char* shader, const char* name) {
  return WithDefines(shader, std::string("#define ") + name + " 1\n");
}

}  // namespace fx

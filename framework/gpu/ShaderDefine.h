// A pass shader's variant: its text with one name defined right after the #version line.
#pragma once

#include <string>

namespace fx {

inline std::string WithDefine(const char* shader, const char* name) {
  std::string text = shader;
  return text.insert(text.find('\n') + 1, std::string("#define ") + name + " 1\n");
}

}  // namespace fx

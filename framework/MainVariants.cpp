/*
 * Holds compiled variants of the main program and exchanges them with the caller's shader by
 * swapping, with no recompiling when the wanted stages change.
 */
#include "framework/MainVariants.h"

#include <bitset>
#include <utility>

#include "framework/shader/ShaderAssembly.h"

namespace fx {

void MainVariants::Compile(const std::string& vertexText, const std::vector<unsigned>& offSets,
                           const std::function<std::string(unsigned)>& fragmentFor) {
  ReleaseGPU();
  for (unsigned off : offSets) {
    Variant variant;
    variant.off = off;
    if (variant.program.Compile(vertexText, fragmentFor(off))) held.push_back(std::move(variant));
  }
}

bool MainVariants::Select(ffglex::FFGLShader& shader, unsigned off) {
  // A variant fits when it leaves out nothing beyond off: with off 6, sets 2 and 6 fit and 8 does
  // not.
  auto fits = [off](unsigned stages) { return (stages & ~off) == 0u; };
  auto count = [](unsigned stages) { return static_cast<int>(std::bitset<32>(stages).count()); };
  // A program in `shader` that does not fit is beaten by any that does (the full one does).
  int bestCount = fits(current) ? count(current) : -1;
  Variant* best = nullptr;
  for (Variant& variant : held) {
    // Strictly more, so a tie keeps the program already in shader.
    if (fits(variant.off) && count(variant.off) > bestCount) {
      best = &variant;
      bestCount = count(variant.off);
    }
  }
  if (best == nullptr) return false;
  shader.Swap(best->program);
  // The slot now holds the former program, so its off must change with it.
  std::swap(current, best->off);
  return true;
}

void MainVariants::ReleaseGPU() {
  for (Variant& variant : held) variant.program.FreeGLResources();
  held.clear();
  current = 0;
}

// Matches the declaration's exact text, spacing and newline included.
std::string FoldParamToZero(const std::string& fragmentText, const std::string& name) {
  return ReplaceFirst(fragmentText, "uniform float " + name + ";\n",
                      "const float " + name + " = 0.0;\n");
}

}  // namespace fx

#include "framework/MainVariants.h"

#include <bitset>

#include "framework/shader/ShaderAssembly.h"

namespace fx {

void MainVariants::Compile(const std::string& vertexText, const std::vector<unsigned>& offSets,
                           const std::function<std::string(unsigned)>& fragmentFor) {
  ReleaseGPU();
  for (unsigned off : offSets) {
    auto variant = std::make_unique<Variant>();
    variant->off = off;
    if (variant->program.Compile(vertexText, fragmentFor(off))) held.push_back(std::move(variant));
  }
}

bool MainVariants::Select(ffglex::FFGLShader& shader, unsigned off) {
  auto fits = [off](unsigned stages) { return (stages & ~off) == 0u; };
  auto count = [](unsigned stages) { return std::bitset<32>(stages).count(); };
  Variant* best = nullptr;
  size_t bestCount = fits(current) ? count(current) : 0u;
  for (const auto& variant : held) {
    if (!fits(variant->off)) continue;
    // The full program (nothing left out) is taken when the one in `shader` does not fit.
    const bool better = fits(current) ? count(variant->off) > bestCount
                                      : (best == nullptr || count(variant->off) > bestCount);
    if (better) {
      best = variant.get();
      bestCount = count(variant->off);
    }
  }
  if (best == nullptr) return false;
  shader.Swap(best->program);
  std::swap(current, best->off);
  return true;
}

void MainVariants::ReleaseGPU() {
  for (auto& variant : held) variant->program.FreeGLResources();
  held.clear();
  current = 0;
}

std::string FoldParamToZero(const std::string& fragmentText, const std::string& name) {
  return ReplaceFirst(fragmentText, "uniform float " + name + ";\n",
                      "const float " + name + " = 0.0;\n");
}

}  // namespace fx

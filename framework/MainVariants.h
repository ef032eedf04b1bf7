// Leaner copies of the main program, each leaving out finishing stages whose controls are at
// zero. A software renderer runs every branch of a shader for every pixel whatever its
// condition, so a stage that is switched off still costs there unless it is compiled out; a
// graphics card saves registers. While its stages are off, a variant draws exactly what the
// full program draws.
//
// The program that draws is always the one in the kit's `shader`: a frame that wants another
// exchanges it with the one held here, so every uniform set during the frame, by the kit, the
// framework or an effect's hooks, lands on the program that draws.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/FFGLShader.h"

namespace fx {

// Stages a variant can leave out, as bits.
enum MainStage : unsigned {
  kStage3D = 1u,         // the Studio_3D relief, edge tube and shadow (makes3D effects)
  kStageReveal = 2u,     // the motion reveal (motionReveal effects)
  kStageRelief = 4u,     // the common library's relief lighting under the effect's Volume_3D
  kStageLumaKey = 8u,    // the common library's luma key (frames whose mask is the alpha)
  kStageCutOut = 16u,    // the input keyed by its mask (frames with Cut_Out off)
  kStageMaskView = 32u,  // the mask view (frames with Show_Mask off)
};

class MainVariants {
 public:
  // Compiles one variant per set of left-out stages, its fragment text made by `fragmentFor`,
  // once the full program is in the kit's `shader`. A variant that fails to compile is left
  // out (the full program draws instead).
  void Compile(const std::string& vertexText, const std::vector<unsigned>& offSets,
               const std::function<std::string(unsigned)>& fragmentFor);
  // Puts into `shader` the program that leaves out the most stages, all of them among `off`
  // (the full program when `off` is 0). True when `shader` now holds another program.
  bool Select(ffglex::FFGLShader& shader, unsigned off);
  // The stages the program in `shader` leaves out.
  unsigned Current() const { return current; }
  void ReleaseGPU();

 private:
  struct Variant {
    unsigned off = 0;
    ffglex::FFGLShader program;
  };
  std::vector<Variant> held;  // the programs not in `shader`
  unsigned current = 0;
};

// The main program's text with the parameter `name` a constant 0 instead of a uniform, so the
// compiler drops what it would switch on. Unchanged when the text declares no such uniform.
std::string FoldParamToZero(const std::string& fragmentText, const std::string& name);

}  // namespace fx

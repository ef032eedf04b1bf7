/*
 * Keeps a smoothed copy of a mask in two textures that swap roles after each run. Ensure must
 * succeed before Run, which blends the incoming mask with the newest texture into the other one,
 * flips them and advances the warm-up counter it handed to the shader. Empty and Release both
 * restart that counter.
 */
#include "framework/segmentation/SteadyMask.h"

#include "framework/gpu/Pass.h"
#include "framework/gpu/ShaderDefine.h"
#include "gpu_glsl.h"
#include "segmentation_glsl.h"

namespace fx {

bool SteadyMask::Ensure(int width, int height, bool shaderFilter) {
  if (fragment.empty() || shaderFilter != programFilters) {
    program.Release();
    programFilters = shaderFilter;
    fragment = shaderFilter ? WithDefine(glsl::steady_mask_frag, "SHADER_FILTER")
                            : std::string(glsl::steady_mask_frag);
  }
  if (!program.Ensure(glsl::field_vert, fragment.c_str())) return false;
  if (pair.Exists() && Width() == width && Height() == height) return true;
  warm.Restart();
  // A half float is finer than the steps of the slowest smoothing; filtered, since the readers
  // stretch it to their own sizes.
  const ffglex::RenderTargetDesc desc{width, height, GL_R16F, GLenum{GL_LINEAR}, GL_CLAMP_TO_EDGE,
                                      1};
  // Set before Create, so that a failed creation never leaves the pair marked as cleared.
  cleared = false;
  if (!pair.Create(desc)) return false;
  pair.Clear();
  cleared = true;
  return true;
}

void SteadyMask::Run(GLuint mask, const float (&source)[4], float minShare,
                     const ffglex::FFGLScreenQuad& quad) {
  DrawPass(program.Program(), pair.Next(), quad,
           {{"netMask", 0, mask}, {"prevTex", 1, pair.Newest().Texture()}},
           {{"source", source[0], source[1], source[2], source[3]},
            {"amin", minShare},
            {"warm", warm.Uniform()}});
  // The flip follows the draw, which still reads the previous newest member as its history.
  pair.Flip();
  warm.Step();
  cleared = false;
}

void SteadyMask::Empty() {
  if (!cleared) pair.Clear();
  cleared = true;
  warm.Restart();
}

void SteadyMask::Release() {
  pair.Release();
  program.Release();
  warm.Restart();
  cleared = false;
}

}  // namespace fx

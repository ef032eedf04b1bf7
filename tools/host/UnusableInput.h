// The ways a host's frame record can carry no usable input, made the same way by the checker's
// bad-input cases and by the soak's refused frames.
#pragma once

#include "kit/FFGL.h"

namespace tessera::hostkit {

enum class UnusableInput {
  kNoInputs,    // a count of 0 and no list, as a host with nothing to give sends it
  kNullList,    // a count of 1 and no list
  kNullEntry,   // a list whose first entry is null
  kHandleZero,  // a first input of the right size with texture handle 0
  kNoRecord,    // no process record at all
};
constexpr int kUnusableInputKinds = 5;

const char* Describe(UnusableInput kind);

// A frame record for `kind`, built from a good input (and a mixer's good second input, which
// stays usable) and the host's framebuffer. Holds its own copies, so the record stays valid as
// long as this object does.
class UnusableFrame {
 public:
  UnusableFrame(UnusableInput kind, const FFGLTextureStruct& input, GLuint hostFbo,
                const FFGLTextureStruct* second = nullptr);
  UnusableFrame(const UnusableFrame&) = delete;
  UnusableFrame& operator=(const UnusableFrame&) = delete;
  // What goes to process (17): may be null.
  ProcessOpenGLStruct* Record() { return sendRecord ? &record : nullptr; }

 private:
  FFGLTextureStruct texture;
  FFGLTextureStruct secondTexture;
  FFGLTextureStruct* list[2];
  ProcessOpenGLStruct record;
  bool sendRecord = true;
};

}  // namespace tessera::hostkit

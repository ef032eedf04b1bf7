/*
 * Turns good inputs into a frame record that is broken in exactly one way, and names each way in
 * words that fit inside a message. The constructor first builds a complete record pointing at the
 * object's own copies, then the switch spoils one part of it.
 */
#include "tools/host/UnusableInput.h"

namespace tessera::hostkit {

const char* Describe(UnusableInput kind) {
  switch (kind) {
    case UnusableInput::kNoInputs:
      return "no input textures";
    case UnusableInput::kNullList:
      return "a null texture list";
    case UnusableInput::kNullEntry:
      return "a null texture pointer";
    case UnusableInput::kHandleZero:
      return "an input with handle 0";
    case UnusableInput::kNoRecord:
      break;
  }
  return "no process record";
}

UnusableFrame::UnusableFrame(UnusableInput kind, const FFGLTextureStruct& input, GLuint hostFbo,
                             const FFGLTextureStruct* second)
    : texture(input),
      secondTexture(second != nullptr ? *second : input),
      list{&texture, &secondTexture},
      record{second != nullptr ? 2u : 1u, list, hostFbo} {
  switch (kind) {
    case UnusableInput::kNoInputs:
      record.numInputTextures = 0;
      record.inputTextures = nullptr;
      break;
    case UnusableInput::kNullList:
      record.inputTextures = nullptr;
      break;
    case UnusableInput::kNullEntry:
      list[0] = nullptr;
      break;
    // Changing the copy is enough: list[0] already points at it, so the record sees handle 0 while
    // the size stays good.
    case UnusableInput::kHandleZero:
      texture.Handle = 0;
      break;
    case UnusableInput::kNoRecord:
      sendRecord = false;
      break;
  }
}

}  // namespace tessera::hostkit

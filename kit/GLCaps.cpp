// The context's capability record (kit/GLCaps.h).
#include "kit/GLCaps.h"

namespace ffglex {
namespace {

GLCaps& Record() {
  static GLCaps caps;  // desktop GL 4.1: everything
  return caps;
}

}  // namespace

const GLCaps& Caps() {
  return Record();
}

void SetCaps(const GLCaps& caps) {
  Record() = caps;
}

}  // namespace ffglex

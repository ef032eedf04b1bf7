// The default GL state a host hands to a plugin and expects back after every call: checked
// against a snapshot taken before the call, and restorable for the host before each call.
#pragma once

#include <string>
#include <vector>

#include "kit/GL.h"

namespace tessera::hostkit {

// What the host had current when it made the call and expects current again afterwards.
struct GLStateSnapshot {
  GLint drawFramebuffer = 0;
  GLint readFramebuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  GLfloat clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

GLStateSnapshot TakeSnapshot();

// Every way the current state differs from the host default state and from the snapshot, one
// readable line each; empty when the state is as the host left it. Also drains and reports any
// pending GL error. Leaves the active texture unit at 0 after probing every unit.
std::vector<std::string> CheckDefaultState(const GLStateSnapshot& before);

// How many GL objects of every kind with names are alive among the names 1..range of the current
// context: equal counts before and after some work mean it left no object behind (with Mesa, set
// force_gl_names_reuse=true so freed names are handed out again and stay inside the range).
struct LiveObjects {
  int textures = 0;
  int framebuffers = 0;
  int buffers = 0;
  int programs = 0;
  int shaders = 0;
  int vertexArrays = 0;
  int renderbuffers = 0;
  int samplers = 0;
  int queries = 0;
  int transformFeedbacks = 0;
  int programPipelines = 0;
  bool operator==(const LiveObjects& o) const {
    return textures == o.textures && framebuffers == o.framebuffers && buffers == o.buffers &&
           programs == o.programs && shaders == o.shaders && vertexArrays == o.vertexArrays &&
           renderbuffers == o.renderbuffers && samplers == o.samplers && queries == o.queries &&
           transformFeedbacks == o.transformFeedbacks && programPipelines == o.programPipelines;
  }
  bool operator!=(const LiveObjects& o) const { return !(*this == o); }
  // Kind by kind: the change from `o` to this, or this divided by a whole number.
  LiveObjects operator-(const LiveObjects& o) const;
  LiveObjects DividedBy(int n) const;
  // "3 textures, 1 framebuffer, ..." (kinds with none left out; "nothing" when all are 0).
  std::string Describe() const;
  // The same for a change: "+1 texture, -2 buffers".
  std::string DescribeChange() const;
};
LiveObjects CountLiveObjects(GLuint range = 4096);

// Puts the context back into the host default state (everything CheckDefaultState looks at except
// the framebuffer bindings and viewport), with the given clear colour, and drains GL errors.
void ResetDefaultState(const GLfloat clearColour[4]);

}  // namespace tessera::hostkit

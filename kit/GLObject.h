// Move-only owners of one GL name each (texture, framebuffer, vertex array, buffer, query). A
// move swaps the two owners' names, so moving into an owner that still holds a name hands that
// name to the other owner instead of losing it. Release deletes the name and runs with the owning
// context current; the destructor frees nothing on the GPU, because it may run after the host
// has destroyed the context (a host that never unloads the library destroys its instances at
// process exit). Every owner is released explicitly at GL de-initialisation.
#pragma once

#include <utility>

#include "kit/GL.h"

namespace ffglex {

template <class Kind>
class GLObject {
 public:
  GLObject() = default;
  ~GLObject() = default;
  GLObject(const GLObject&) = delete;
  GLObject& operator=(const GLObject&) = delete;
  GLObject(GLObject&& other) noexcept { std::swap(name, other.name); }
  GLObject& operator=(GLObject&& other) noexcept {
    std::swap(name, other.name);
    return *this;
  }

  // Makes a new name, deleting the one held first; false when the context gives none.
  bool Create() {
    Release();
    name = Kind::Create();
    return name != 0;
  }
  void Release() {
    if (name != 0) Kind::Delete(name);
    name = 0;
  }
  GLuint Get() const { return name; }
  explicit operator bool() const { return name != 0; }

 private:
  GLuint name = 0;
};

struct TextureName {
  static GLuint Create() {
    GLuint n = 0;
    glGenTextures(1, &n);
    return n;
  }
  static void Delete(GLuint n) { glDeleteTextures(1, &n); }
};

struct FramebufferName {
  static GLuint Create() {
    GLuint n = 0;
    glGenFramebuffers(1, &n);
    return n;
  }
  static void Delete(GLuint n) { glDeleteFramebuffers(1, &n); }
};

struct VertexArrayName {
  static GLuint Create() {
    GLuint n = 0;
    glGenVertexArrays(1, &n);
    return n;
  }
  static void Delete(GLuint n) { glDeleteVertexArrays(1, &n); }
};

struct BufferName {
  static GLuint Create() {
    GLuint n = 0;
    glGenBuffers(1, &n);
    return n;
  }
  static void Delete(GLuint n) { glDeleteBuffers(1, &n); }
};

struct QueryName {
  static GLuint Create() {
    GLuint n = 0;
    glGenQueries(1, &n);
    return n;
  }
  static void Delete(GLuint n) { glDeleteQueries(1, &n); }
};

using GLTexture = GLObject<TextureName>;
using GLFramebuffer = GLObject<FramebufferName>;
using GLVertexArray = GLObject<VertexArrayName>;
using GLBuffer = GLObject<BufferName>;
using GLQuery = GLObject<QueryName>;

}  // namespace ffglex

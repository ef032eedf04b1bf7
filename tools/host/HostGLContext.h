// An offscreen OpenGL 4.1 core context owned by the headless host: EGL surfaceless on Linux, a
// hidden window with a WGL core context on Windows. Several may live in one process.
#pragma once

#include <memory>
#include <string>

namespace tessera::hostkit {

class HostGLContext {
 public:
  HostGLContext();
  ~HostGLContext();
  HostGLContext(const HostGLContext&) = delete;
  HostGLContext& operator=(const HostGLContext&) = delete;

  // Creates the context, makes it current and loads the GL entry points. With shareWith, the new
  // context shares textures, buffers and programs with that one. Returns false and fills Error()
  // when no 4.1 core context can be made; the object is then left empty.
  bool Create(const HostGLContext* shareWith = nullptr);

  // Releases and destroys the context (also done by the destructor).
  void Destroy();

  bool Valid() const;
  bool MakeCurrent();
  bool IsCurrent() const;
  // Leaves the calling thread with no current context.
  static void ReleaseCurrent();

  const std::string& Error() const { return error; }
  // GL_VERSION and GL_RENDERER as reported when the context was created.
  const std::string& Version() const { return version; }
  const std::string& Renderer() const { return renderer; }
  int Major() const { return major; }
  int Minor() const { return minor; }

 private:
  bool Fail(const std::string& message);
  bool LoadEntryPoints();

  struct Native;
  std::unique_ptr<Native> native;
  std::string error;
  std::string version;
  std::string renderer;
  int major = 0;
  int minor = 0;
};

}  // namespace tessera::hostkit

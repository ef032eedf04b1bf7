// Creates the host's offscreen 4.1 core context (EGL surfaceless on Linux, WGL on Windows) and
// loads the GL entry points through GLEW once it is current.
#include "tools/host/HostGLContext.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "kit/GL.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <EGL/egl.h>
#include <EGL/eglext.h>
#endif

namespace tessera::hostkit {
namespace {

#if defined(_WIN32)

// Opens an OpenGL 4.1 core context that needs no visible window, and reports failures as text.
// HostGLContext::Create drops any earlier context, has the platform's Native open and make current
// a new one, loads the entry points, then checks the version actually received. Native's Open
// returns an empty string on success; after a failure it may be half open, and its destructor
// releases whatever was acquired. On the EGL side the contexts share one reference-counted
// display, while on Windows each context has its own hidden window.
constexpr int kWglContextMajorVersion = 0x2091;
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextFlags = 0x2094;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x0001;
constexpr int kWglContextForwardCompatibleBit = 0x0002;

using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

// Registration and CreateWindowExW must use the same class name, or the window cannot be created.
const wchar_t* const kWindowClass = L"TesseraHostGLWindow";

// Reads the calling thread's last error, which later Windows calls can overwrite, so it belongs
// directly after the call that failed.
std::string LastErrorText(const char* what) {
  return std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

// The result is kept for the life of the process: call_once lets concurrent first callers wait for
// one registration, and a failed attempt is not repeated.
bool RegisterWindowClassOnce() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Gives each window a device context of its own, so the pixel format and the GL context stay
    // tied to the same DC until the window goes.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    // A class that already exists under this name counts as success, since windows can be created
    // from it just the same.
    registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  });
  return registered;
}

#else

// One EGL display serves every context of the process; eglTerminate would pull it from under the
// others, so it is initialised on first use and terminated when the last context goes.
struct SharedDisplay {
  // Guards both fields below. Whenever it is free, display is EGL_NO_DISPLAY exactly when users is
  // 0.
  std::mutex mutex;
  EGLDisplay display = EGL_NO_DISPLAY;
  // Counts the Native objects that acquired the display. With two contexts it is 2; dropping one
  // leaves 1 and the display stays up, dropping the other reaches 0 and terminates it.
  int users = 0;
};

// The function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
SharedDisplay& Display() {
  static SharedDisplay shared;
  return shared;
}

// eglGetError also resets the stored error, so call this once, right after the failing call. A
// code of 0x3001 from eglInitialize reads "eglInitialize failed (EGL error 0x3001)".
std::string EglErrorText(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

#endif

}  // namespace

#if defined(_WIN32)

// Members are filled in the order window, dc, context and released in reverse. Each is tested for
// null because Open can stop after any of them.
struct HostGLContext::Native {
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;

  ~Native() {
    if (context != nullptr) {
      // The context is detached first if this thread has it current, so the thread is not left
      // with a deleted context.
      if (wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(context);
    }
    if (dc != nullptr) ReleaseDC(window, dc);
    // Windows lets only the creating thread destroy a window, so this object must be destroyed on
    // the thread that called Open.
    if (window != nullptr) DestroyWindow(window);
  }

  std::string Open(const Native* share) {
    if (!RegisterWindowClassOnce()) return LastErrorText("RegisterClassExW");
    // Without WS_VISIBLE the window never appears on screen; it is there to provide a DC.
    window = CreateWindowExW(0, kWindowClass, L"tessera host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return LastErrorText("CreateWindowExW");
    dc = GetDC(window);
    if (dc == nullptr) return LastErrorText("GetDC");

    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc, &pfd);
    if (format == 0) return LastErrorText("ChoosePixelFormat");
    // A window's pixel format can be set only once. The legacy context and the final one are both
    // created on this DC and so both use it.
    if (!SetPixelFormat(dc, format, &pfd)) return LastErrorText("SetPixelFormat");

    // wglCreateContextAttribsARB is only reachable through a current legacy context.
    HGLRC legacy = wglCreateContext(dc);
    if (legacy == nullptr) return LastErrorText("wglCreateContext");
    if (!wglMakeCurrent(dc, legacy)) {
      wglDeleteContext(legacy);
      return LastErrorText("wglMakeCurrent (legacy context)");
    }
    const PROC proc = wglGetProcAddress("wglCreateContextAttribsARB");
    CreateContextAttribsFn createAttribs = nullptr;
    static_assert(sizeof proc == sizeof createAttribs, "function pointers differ in size");
    // Copying the bytes converts between the two function pointer types without a cast; the
    // assertion above guarantees that the sizes match.
    std::memcpy(&createAttribs, &proc, sizeof createAttribs);
    if (createAttribs != nullptr) {
      // Name and value pairs, closed by a single 0.
      const int attribs[] = {kWglContextMajorVersion,
                             4,
                             kWglContextMinorVersion,
                             1,
                             kWglContextProfileMask,
                             kWglContextCoreProfileBit,
                             kWglContextFlags,
                             kWglContextForwardCompatibleBit,
                             0};
      // Sharing is fixed at creation. Textures, buffers and programs become visible in both
      // contexts, but framebuffers and vertex arrays stay private to each.
      context = createAttribs(dc, share != nullptr ? share->context : nullptr, attribs);
    }
    // The legacy context is needed just to reach the function above. It is released before either
    // result is tested, so the failure returns below do not leak it.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (createAttribs == nullptr) return "wglCreateContextAttribsARB is not available";
    if (context == nullptr) return LastErrorText("wglCreateContextAttribsARB (4.1 core)");
    return MakeCurrent() ? "" : LastErrorText("wglMakeCurrent");
  }

  bool MakeCurrent() const { return wglMakeCurrent(dc, context) != FALSE; }
  bool IsCurrent() const { return context != nullptr && wglGetCurrentContext() == context; }
  static void Release() { wglMakeCurrent(nullptr, nullptr); }
};

#else

// A display other than EGL_NO_DISPLAY means this object is counted in SharedDisplay::users, and
// the destructor relies on that to give back exactly one count.
struct HostGLContext::Native {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;

  ~Native() {
    // AcquireDisplay failed or was never called, so there is no context to destroy and no count to
    // return.
    if (display == EGL_NO_DISPLAY) return;
    if (context != EGL_NO_CONTEXT) {
      if (eglGetCurrentContext() == context) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      // The context has to go before the count drops, because the last user terminates the display
      // it belongs to.
      eglDestroyContext(display, context);
    }
    SharedDisplay& shared = Display();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (--shared.users == 0) {
      eglTerminate(shared.display);
      shared.display = EGL_NO_DISPLAY;
    }
  }

  // Takes one reference on the shared display, initialising it if nobody holds it. The failure
  // returns leave both the count and this object's display untouched, so the destructor then skips
  // its release.
  std::string AcquireDisplay() {
    SharedDisplay& shared = Display();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.display == EGL_NO_DISPLAY) {
      const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
          eglGetProcAddress("eglGetPlatformDisplayEXT"));
      if (getPlatformDisplay == nullptr) return "eglGetPlatformDisplayEXT is not available";
      EGLDisplay candidate =
          getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (candidate == EGL_NO_DISPLAY) return EglErrorText("eglGetPlatformDisplayEXT(surfaceless)");
      EGLint major = 0;
      EGLint minor = 0;
      if (!eglInitialize(candidate, &major, &minor)) return EglErrorText("eglInitialize");
      // Stored only after eglInitialize succeeds, so a failed attempt leaves the shared display
      // empty and the next context tries again.
      shared.display = candidate;
    }
    ++shared.users;
    display = shared.display;
    return "";
  }

  std::string Open(const Native* share) {
    std::string error = AcquireDisplay();
    if (!error.empty()) return error;
    // The bound API is per-thread state and starts as OpenGL ES; eglCreateContext would otherwise
    // not create a desktop OpenGL context.
    if (!eglBindAPI(EGL_OPENGL_API)) return EglErrorText("eglBindAPI(EGL_OPENGL_API)");

    // Surfaceless Mesa offers no config unless pbuffer surfaces are asked for.
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig can succeed and still match nothing, so the count is tested as well.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
      return EglErrorText("eglChooseConfig (pbuffer, OpenGL)");
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     1,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    // As on Windows, sharing can only be requested here, and it covers textures and buffers but
    // not framebuffers.
    context = eglCreateContext(display, config, share != nullptr ? share->context : EGL_NO_CONTEXT,
                               contextAttribs);
    if (context == EGL_NO_CONTEXT) return EglErrorText("eglCreateContext (4.1 core)");
    return MakeCurrent() ? "" : EglErrorText("eglMakeCurrent (surfaceless)");
  }

  bool MakeCurrent() const {
    // With no surface there is no default framebuffer to draw into, so rendering needs a
    // framebuffer object such as HostFrame's.
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
  }
  bool IsCurrent() const { return context != EGL_NO_CONTEXT && eglGetCurrentContext() == context; }
  // Static, so it has no display of its own and asks EGL which one is current; with none current
  // there is nothing to release.
  static void Release() {
    EGLDisplay current = eglGetCurrentDisplay();
    if (current != EGL_NO_DISPLAY) {
      eglMakeCurrent(current, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
  }
};

#endif

HostGLContext::HostGLContext() = default;

HostGLContext::~HostGLContext() {
  Destroy();
}

// Dropping native closes a partly opened context and makes Valid() false. The message is already
// built by then, so the cleanup calls cannot change the error code in it.
bool HostGLContext::Fail(const std::string& message) {
  error = message;
  native.reset();
  return false;
}

// On success the new context is current on the calling thread. Destroy runs before the sharing
// check, so passing this same object as shareWith fails as empty.
bool HostGLContext::Create(const HostGLContext* shareWith) {
  Destroy();
  error.clear();
  if (shareWith != nullptr && !shareWith->Valid())
    return Fail("the context to share with is empty");
  native = std::make_unique<Native>();
  const std::string openError =
      native->Open(shareWith != nullptr ? shareWith->native.get() : nullptr);
  if (!openError.empty()) return Fail(openError);
  // LoadEntryPoints has already gone through Fail, so its message is kept and not replaced here.
  if (!LoadEntryPoints()) return false;

  // Destroy set both numbers to 0, so if these queries deliver nothing the version check below
  // rejects the context.
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  const auto* versionText = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const auto* rendererText = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  version = versionText != nullptr ? versionText : "";
  renderer = rendererText != nullptr ? rendererText : "";
  // Mesa hands out 4.5 when 4.1 core is asked for: anything from 4.1 up will do.
  if (major < 4 || (major == 4 && minor < 1)) {
    // 3.3 fails on the major number and 4.0 on the minor.
    return Fail("the context is OpenGL " + version + ", 4.1 core is needed");
  }
  return true;
}

// Needs the new context current, since the loader asks the driver for functions through it.
bool HostGLContext::LoadEntryPoints() {
  // Makes GLEW fetch the entry points without relying on the extension string, which a core
  // context no longer provides in its old form.
  glewExperimental = GL_TRUE;
  const GLenum result = glewInit();
  // Debian's GLEW is built for GLX: under EGL it loads every core entry point and then reports
  // that no GLX display exists. That one code is fine once the entry points are really there.
  if (result == GLEW_OK) return true;
#if !defined(_WIN32)
  if (result == GLEW_ERROR_NO_GLX_DISPLAY) {
    const std::pair<const char*, bool> needed[] = {
        {"glGenFramebuffers", glGenFramebuffers != nullptr},
        {"glBindFramebuffer", glBindFramebuffer != nullptr},
        {"glFramebufferTexture2D", glFramebufferTexture2D != nullptr},
        {"glCheckFramebufferStatus", glCheckFramebufferStatus != nullptr},
        {"glDeleteFramebuffers", glDeleteFramebuffers != nullptr},
        {"glActiveTexture", glActiveTexture != nullptr},
        {"glBindBuffer", glBindBuffer != nullptr},
        {"glBindVertexArray", glBindVertexArray != nullptr},
        {"glBindSampler", glBindSampler != nullptr},
        {"glUseProgram", glUseProgram != nullptr},
        {"glBlendEquationSeparate", glBlendEquationSeparate != nullptr},
        {"glBlendFuncSeparate", glBlendFuncSeparate != nullptr},
        {"glBindTransformFeedback", glBindTransformFeedback != nullptr},
        {"glBindProgramPipeline", glBindProgramPipeline != nullptr},
        {"glGetStringi", glGetStringi != nullptr},
    };
    // Stops at the first function that was not loaded and names it in the error.
    for (const auto& [name, loaded] : needed) {
      if (!loaded) return Fail(std::string("GL entry point missing: ") + name);
    }
    return true;
  }
#endif
  const auto* text = reinterpret_cast<const char*>(glewGetErrorString(result));
  return Fail(std::string("glewInit failed: ") + (text != nullptr ? text : "unknown error"));
}

// Releases the context and what was learned about it but keeps the error text, so the reason for
// an earlier failure can still be read. GL objects such as a HostFrame must be destroyed before
// this.
void HostGLContext::Destroy() {
  native.reset();
  version.clear();
  renderer.clear();
  major = 0;
  minor = 0;
}

bool HostGLContext::Valid() const {
  return native != nullptr;
}

// A failure here only records a message; the context stays allocated and Valid() remains true,
// unlike after Fail.
bool HostGLContext::MakeCurrent() {
  if (native == nullptr) {
    error = "no context to make current";
    return false;
  }
  if (!native->MakeCurrent()) {
    error = "making the context current failed";
    return false;
  }
  return true;
}

// Answers for the calling thread only, because each thread has its own current context.
bool HostGLContext::IsCurrent() const {
  return native != nullptr && native->IsCurrent();
}

// Detaches whichever context this thread has current, even if another HostGLContext owns it; no
// context is destroyed.
void HostGLContext::ReleaseCurrent() {
  Native::Release();
}

}  // namespace tessera::hostkit

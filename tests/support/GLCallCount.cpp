// The GL call count: counting functions for GLEW's pointers, the GL 1.1 functions defined again
// for the test program, and a reader of a library's dynamic symbol table that tells whether the
// count watches every GL entry point the library imports.
#include "tests/support/GLCallCount.h"

#if defined(__linux__)

#include <dlfcn.h>
#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <type_traits>

#include "kit/GL.h"

// The entry points the plugin calls through GLEW's pointers (__glew<Name>).
#define TESSERA_GLEW_ENTRY_POINTS(X) \
  X(ActiveTexture)                   \
  X(AttachShader)                    \
  X(BeginQuery)                      \
  X(BindBuffer)                      \
  X(BindBufferBase)                  \
  X(BindBufferRange)                 \
  X(BindFramebuffer)                 \
  X(BindVertexArray)                 \
  X(BlendEquation)                   \
  X(BlendEquationSeparatei)          \
  X(BlendEquationi)                  \
  X(BlendFunci)                      \
  X(BufferData)                      \
  X(CheckFramebufferStatus)          \
  X(ClearBufferfv)                   \
  X(CompileShader)                   \
  X(CreateProgram)                   \
  X(CreateShader)                    \
  X(DeleteBuffers)                   \
  X(DeleteFramebuffers)              \
  X(DeleteProgram)                   \
  X(DeleteQueries)                   \
  X(DeleteShader)                    \
  X(DeleteVertexArrays)              \
  X(DetachShader)                    \
  X(DrawArraysInstanced)             \
  X(DrawBuffers)                     \
  X(EnableVertexAttribArray)         \
  X(Enablei)                         \
  X(EndQuery)                        \
  X(FramebufferTexture2D)            \
  X(GenBuffers)                      \
  X(GenFramebuffers)                 \
  X(GenQueries)                      \
  X(GenVertexArrays)                 \
  X(GetProgramInfoLog)               \
  X(GetProgramiv)                    \
  X(GetQueryObjectui64v)             \
  X(GetQueryObjectuiv)               \
  X(GetShaderInfoLog)                \
  X(GetShaderiv)                     \
  X(GetUniformBlockIndex)            \
  X(GetUniformLocation)              \
  X(IsProgram)                       \
  X(LinkProgram)                     \
  X(ProgramUniform1f)                \
  X(ProgramUniform1i)                \
  X(ProgramUniform2f)                \
  X(ProgramUniform2i)                \
  X(ProgramUniform3f)                \
  X(ProgramUniform3i)                \
  X(ProgramUniform4f)                \
  X(ProgramUniform4i)                \
  X(QueryCounter)                    \
  X(ShaderSource)                    \
  X(TransformFeedbackVaryings)       \
  X(UniformBlockBinding)             \
  X(UseProgram)                      \
  X(VertexAttribPointer)

// The GL 1.1 entry points the plugin imports from the GL library: return type, name,
// parameters, arguments.
#define TESSERA_GL11_ENTRY_POINTS(X)                                                             \
  X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))                     \
  X(void, glBlendFunc, (GLenum source, GLenum destination), (source, destination))               \
  X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                  \
  X(void, glDisable, (GLenum capability), (capability))                                          \
  X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))         \
  X(void, glGenTextures, (GLsizei n, GLuint * textures), (n, textures))                          \
  X(void, glGetIntegerv, (GLenum name, GLint * values), (name, values))                          \
  X(GLboolean, glIsTexture, (GLuint texture), (texture))                                         \
  X(void, glTexImage2D,                                                                          \
    (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,            \
     GLint border, GLenum format, GLenum type, const void* pixels),                              \
    (target, level, internalFormat, width, height, border, format, type, pixels))                \
  X(void, glTexParameteri, (GLenum target, GLenum name, GLint value), (target, name, value))     \
  X(void, glTexSubImage2D,                                                                       \
    (GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, \
     GLenum type, const void* pixels),                                                           \
    (target, level, x, y, width, height, format, type, pixels))                                  \
  X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

namespace testgl {
namespace {

std::map<std::string, int>* openCount = nullptr;

void Tally(const char* entryPoint) {
  if (openCount != nullptr) ++(*openCount)[entryPoint];
}

template <class Fn>
Fn NextDefinition(const char* name) {
  void* raw = dlsym(RTLD_NEXT, name);
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof raw, "symbol and function pointer differ in size");
  std::memcpy(&fn, &raw, sizeof fn);
  return fn;
}

// While the count is open, GLEW's pointer `kSlot` points at Call, which counts and calls on
// through the pointer GLEW had.
template <auto* kSlot, class Fn = std::remove_reference_t<decltype(*kSlot)>>
struct Counted;
template <auto* kSlot, class R, class... A>
struct Counted<kSlot, R (*)(A...)> {
  static inline R (*original)(A...) = nullptr;
  static inline const char* name = nullptr;
  static R Call(A... args) {
    Tally(name);
    return original(args...);
  }
  static void Open(const char* entryPoint) {
    name = entryPoint;
    original = *kSlot;
    // A pointer GLEW never loaded cannot be called; it stays as it is.
    if (original != nullptr) *kSlot = &Call;
  }
  static void Close() {
    if (original != nullptr) *kSlot = original;
  }
};

struct GlewSlot {
  const char* name;
  void (*open)(const char*);
  void (*close)();
};

#define TESSERA_GLEW_SLOT(f) {"gl" #f, &Counted<&__glew##f>::Open, &Counted<&__glew##f>::Close},
const GlewSlot kGlewSlots[] = {TESSERA_GLEW_ENTRY_POINTS(TESSERA_GLEW_SLOT)};
#undef TESSERA_GLEW_SLOT

#define TESSERA_GL11_NAME(R, f, params, args) #f,
const char* const kInterposed[] = {TESSERA_GL11_ENTRY_POINTS(TESSERA_GL11_NAME)};
#undef TESSERA_GL11_NAME

template <class T>
bool ReadAt(const std::vector<char>& bytes, std::uint64_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof out) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof out);
  return true;
}

// The names the ELF library at `path` imports: the undefined entries of its dynamic symbol
// table.
bool Imports(const std::string& path, std::vector<std::string>& names, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
  Elf64_Ehdr header{};
  if (!ReadAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    error = path + " cannot be read as a 64-bit ELF library";
    return false;
  }
  const auto section = [&](std::uint64_t index, Elf64_Shdr& out) {
    return ReadAt(bytes, header.e_shoff + index * header.e_shentsize, out);
  };
  for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr symbols{};
    Elf64_Shdr strings{};
    if (!section(i, symbols) || symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize == 0 ||
        !section(symbols.sh_link, strings))
      continue;
    for (std::uint64_t s = 0; s < symbols.sh_size / symbols.sh_entsize; ++s) {
      Elf64_Sym symbol{};
      if (!ReadAt(bytes, symbols.sh_offset + s * symbols.sh_entsize, symbol)) break;
      const std::uint64_t at = strings.sh_offset + symbol.st_name;
      if (symbol.st_shndx != SHN_UNDEF || symbol.st_name == 0 || at >= bytes.size()) continue;
      names.emplace_back(bytes.data() + at, strnlen(bytes.data() + at, bytes.size() - at));
    }
    return true;
  }
  error = path + " has no dynamic symbol table";
  return false;
}

bool Upper(char c) {
  return c >= 'A' && c <= 'Z';
}

// The GL entry point an imported name stands for, or "" for anything else: GLEW's pointers
// (__glewBindFramebuffer is glBindFramebuffer) and the GL functions themselves. glX... names
// belong to the window system, glew... ones to the loader.
std::string EntryPoint(const std::string& symbol) {
  if (symbol.rfind("__glew", 0) == 0 && symbol.size() > 6 && Upper(symbol[6]))
    return "gl" + symbol.substr(6);
  const bool windowSystem = symbol.size() > 3 && symbol[2] == 'X' && Upper(symbol[3]);
  if (symbol.rfind("gl", 0) == 0 && symbol.size() > 2 && Upper(symbol[2]) && !windowSystem)
    return symbol;
  return "";
}

}  // namespace

GLCallCount::GLCallCount() {
  if (openCount != nullptr) std::abort();  // one count at a time
  openCount = &calls;
  for (const GlewSlot& slot : kGlewSlots) slot.open(slot.name);
}

GLCallCount::~GLCallCount() {
  for (const GlewSlot& slot : kGlewSlots) slot.close();
  openCount = nullptr;
}

bool GLCallCount::Available() {
  return true;
}

std::vector<std::string> GLCallCount::Unwatched(const std::string& path) {
  std::vector<std::string> imports;
  std::string error;
  if (!Imports(path, imports, error)) return {error};
  std::set<std::string> watched(std::begin(kInterposed), std::end(kInterposed));
  for (const GlewSlot& slot : kGlewSlots) watched.insert(slot.name);
  std::vector<std::string> unwatched;
  for (const std::string& symbol : imports) {
    const std::string entryPoint = EntryPoint(symbol);
    if (!entryPoint.empty() && watched.count(entryPoint) == 0) unwatched.push_back(entryPoint);
  }
  return unwatched;
}

}  // namespace testgl

// The GL 1.1 functions, defined again here and exported from the test program (it is linked
// with its symbols exported): the plugin's imports bind to these first, and each call is counted
// and goes on to the next definition, the GL library's.
#define TESSERA_INTERPOSE(R, f, params, args)                                   \
  extern "C" __attribute__((visibility("default"))) R GLAPIENTRY f params {     \
    static const auto next = testgl::NextDefinition<R(GLAPIENTRY*) params>(#f); \
    testgl::Tally(#f);                                                          \
    return next args;                                                           \
  }
TESSERA_GL11_ENTRY_POINTS(TESSERA_INTERPOSE)
#undef TESSERA_INTERPOSE

#else

namespace testgl {

GLCallCount::GLCallCount() = default;
GLCallCount::~GLCallCount() = default;

bool GLCallCount::Available() {
  return false;
}

std::vector<std::string> GLCallCount::Unwatched(const std::string& /*path*/) {
  return {};
}

}  // namespace testgl

#endif

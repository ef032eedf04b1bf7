// Text assembly of the effect programs. Only joins GLSL pieces kept in their own files.
#include "framework/shader/ShaderAssembly.h"

#include "framework/FrameworkFlags.h"
#include "gpu_glsl.h"
#include "shader_glsl.h"

namespace fx {
namespace {

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Pre and state programs: a fresh copy of the body with its entry point set aside, then a
// one-line entry point calling the effect's fxPre or fxState.
std::string AssembleSideProgram(const std::string& body, const char* define,
                                const char* entryPoint) {
  const std::string renamed = ReplaceFirst(body, "void main()", "void fxUnusedMainZel()");
  std::string text = std::string("\n") + define +
                     "\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n" +
                     glsl::safe_math_glsl;
  return text + RenameGuardedCalls(std::string(glsl::common_library_glsl) + renamed + "\n" +
                                   entryPoint + "\n");
}

}  // namespace

std::string RenameCalls(const std::string& text, const std::string& name,
                        const std::string& replacement) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t copied = 0;
  size_t from = 0;
  for (size_t at = text.find(name, from); at != std::string::npos; at = text.find(name, from)) {
    const bool left = at == 0 || !(IsIdentifierChar(text[at - 1]) || text[at - 1] == '.');
    size_t next = at + name.size();
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    const bool right = next < text.size() && text[next] == '(';
    if (left && right) {
      out.append(text, copied, at - copied);
      out += replacement;
      copied = from = at + name.size();
    } else {
      from = at + 1;
    }
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string RenameGuardedCalls(const std::string& text) {
  // log2 before log, so every log2 call is already fxLog2 when log is looked for.
  static const char* const kRenames[][2] = {{"smoothstep", "fxSmoothstep"},
                                            {"normalize", "fxNormalize"},
                                            {"sqrt", "fxSqrt"},
                                            {"pow", "fxPow"},
                                            {"atan", "fxAtan"},
                                            {"log2", "fxLog2"},
                                            {"log", "fxLog"}};
  std::string result = text;
  for (const auto& rename : kRenames) result = RenameCalls(result, rename[0], rename[1]);
  return result;
}

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string ReplaceIdentifier(const std::string& text, const std::string& name,
                              const std::string& replacement) {
  if (name.empty()) return text;
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  size_t from = 0;
  for (size_t at = text.find(name, from); at != std::string::npos; at = text.find(name, from)) {
    const size_t end = at + name.size();
    const bool left = at == 0 || !(IsIdentifierChar(text[at - 1]) || text[at - 1] == '.');
    const bool right = end == text.size() || !IsIdentifierChar(text[end]);
    from = at + 1;
    if (!left || !right) continue;
    out.append(text, copied, at - copied);
    out += replacement;
    copied = from = end;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string DefineBlock(const FrameworkFlags& flags) {
  auto bit = [](bool on) { return on ? "1" : "0"; };
  return std::string("\n#define FX_GENERIC_INERTIA ") + bit(flags.genericInertia) +
         "\n#define FX_MAKE_3D " + bit(flags.makes3D) + "\n#define FX_MOTION_REVEAL " +
         bit(flags.motionReveal) + "\n#define FX_BRAND " + bit(flags.brandEnabled) +
         "\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n"
         "uniform sampler2D inertiaField;\n";
}

std::string AssembleMainProgram(const std::string& body, const FrameworkFlags& flags) {
  // The body reads fxUV, which the generated main may displace, where it was written against
  // the kit's i_uv; its own main becomes the function the generated main calls.
  const std::string wrapped =
      ReplaceIdentifier(ReplaceFirst(body, "void main()", "void fxMainZel()"), "i_uv", "fxUV");
  // The guarded block itself is not renamed: it must call the real builtins. The pass
  // prelude brings the helpers the generated main shares with the pass programs.
  return DefineBlock(flags) + glsl::safe_math_glsl +
         RenameGuardedCalls(std::string(glsl::pass_prelude_glsl) + glsl::common_library_glsl +
                            wrapped + glsl::generated_main_glsl);
}

std::string AssemblePreProgram(const std::string& body) {
  return AssembleSideProgram(body, "#define FX_PRE 1",
                             "void main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( "
                             "-65000.0 ), vec4( 65000.0 ) ); }");
}

std::string AssembleStateProgram(const std::string& body) {
  return AssembleSideProgram(body, "#define FX_STATE 1",
                             "void main() { fragColor = clamp( fxState( i_uv / maxUV ), vec4( "
                             "0.0 ), vec4( 65000.0 ) ); }");
}

}  // namespace fx

// Assembly of the effect's program texts from fixed pieces: the define block, the guarded
// builtins, the common library, the effect body with its entry point renamed, and the
// generated entry point that wraps it, all with builtin calls pointed at guarded versions.
#pragma once

#include <string>

namespace fx {

struct FrameworkFlags;

// Replaces calls of the seven guarded builtins (smoothstep, normalize, sqrt, pow, atan, log2,
// log, in that order) by their fx versions. A call is the name not preceded by a letter,
// digit, '.' or '_', followed by optional spaces or tabs and '('.
std::string RenameGuardedCalls(const std::string& text);

// Replaces `name` by `replacement` where it is called, by the rule above.
std::string RenameCalls(const std::string& text, const std::string& name,
                        const std::string& replacement);

// Replaces the first occurrence of `from`; the text is unchanged when there is none.
std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to);

// Replaces `name` where it stands as a whole identifier: not inside a longer identifier
// (`hi_uv`, `i_uv2`) and not a member after '.'.
std::string ReplaceIdentifier(const std::string& text, const std::string& name,
                              const std::string& replacement);

// The four defines and the wrapper declarations that open the main program.
std::string DefineBlock(const FrameworkFlags& flags);

// The main program text the kit compiles after its header and parameter uniforms.
std::string AssembleMainProgram(const std::string& body, const FrameworkFlags& flags);

// The pre-pass and state program texts, for effects that switch those passes on.
std::string AssemblePreProgram(const std::string& body);
std::string AssembleStateProgram(const std::string& body);

}  // namespace fx

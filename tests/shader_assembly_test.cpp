// Assembly of the effect's program texts, without a GL context: the define block, the call
// renaming that points builtins at their guarded versions, the body's entry point and i_uv
// rewrites, the framework parameters and flags decided from the body and the arguments, and
// the pre and state program texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "effects/IMAG_TesseraMosaic.h"
#include "framework/FXBase.h"
#include "framework/shader/ShaderAssembly.h"
#include "shader_glsl.h"
#include "tests/support/CaseName.h"

namespace {

// The framework's parameters in the order they are appended, without the optional ones.
const std::vector<std::string> kMotionGroup = {"Motion_Mode", "Motion", "Motion_Sens",
                                               "Motion_Decay"};
const std::vector<std::string> kAlwaysAdded = {
    "Debris", "Collide",     "Ground",   "Material",     "Edge_Smooth", "Inertia",
    "Scope",  "Mask_Source", "Luma_Key", "Render_Scale", "Cut_Out",     "Show_Mask"};

// An effect of the test's making: its own range parameters, then the framework's set-up.
class TestEffect final : public fx::FXBase {
 public:
  TestEffect(const std::vector<std::string>& ownParams, const char* body, bool makes3D = true,
             fx::DebrisKind autoMaterial = fx::DebrisKind::Fragment,
             fx::EffectScope scope = fx::EffectScope::Person)
      : TestEffect(ownParams, Describe(body, makes3D, autoMaterial, scope)) {}
  TestEffect(const std::vector<std::string>& ownParams, const fx::EffectDescription& self) {
    for (const std::string& name : ownParams) AddRangeParam(name, "Look", 0.5f, 0.0f, 1.0f);
    SetupEffect(self);
  }
  static fx::EffectDescription Describe(const char* body, bool makes3D, fx::DebrisKind autoMaterial,
                                        fx::EffectScope scope) {
    fx::EffectDescription self;
    self.body = body;
    self.makes3D = makes3D;
    self.autoMaterial = autoMaterial;
    self.scope = scope;
    return self;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (FFUInt32 i = 0; i < GetNumParams(); ++i) names.push_back(GetParam(i)->GetName());
    return names;
  }
  int IndexOf(const std::string& name) const {
    for (FFUInt32 i = 0; i < GetNumParams(); ++i)
      if (GetParam(i)->GetName() == name) return static_cast<int>(i);
    return -1;
  }
  float DefaultOf(const std::string& name) const { return GetParam(name)->GetDefault(); }
};

const char* const kPlainBody = "void main() { fragColor = texture(inputTexture, i_uv); }\n";

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Calls of the seven guarded builtins left in a text: the name not preceded by a letter,
// digit, '_' or '.', then any white space (line breaks too, which the renaming leaves alone,
// so such a call would escape the guard) and '('. Written independently of the renaming.
std::vector<std::string> BareBuiltinCalls(const std::string& text) {
  static const std::regex call(
      R"((^|[^A-Za-z0-9_.])(smoothstep|normalize|sqrt|pow|atan|log2|log)\s*\()");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator();
       ++it) {
    const size_t at = static_cast<size_t>(it->position(0));
    const size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at);
    found.push_back(text.substr(lineStart, text.find('\n', at + 1) - lineStart));
  }
  return found;
}

// ---- Reading program texts ----
// Line by line, by GLSL's rules for defines, conditions and declarations; independent of how
// the assembler joins its pieces.

constexpr size_t kNone = std::string::npos;

// Something read from a text: a line, or a part of one, and where that line starts.
struct Found {
  size_t at;
  std::string text;
};

std::vector<Found> Lines(const std::string& text) {
  std::vector<Found> lines;
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    lines.push_back({at, text.substr(at, end == kNone ? kNone : end - at)});
    if (end == kNone) return lines;
    at = end + 1;
  }
}

// The #define lines of one macro, in order, with the value each gives.
std::vector<Found> DefinesOf(const std::string& text, const std::string& macro) {
  static const std::regex define(R"(\s*#\s*define\s+(\w+)\s*(.*?)\s*)");
  std::vector<Found> found;
  std::smatch m;
  for (const Found& line : Lines(text))
    if (std::regex_match(line.text, m, define) && m[1] == macro) found.push_back({line.at, m[2]});
  return found;
}

// FX_ macros whose value an #if or #elif tests (not those only asked about with `defined`).
std::vector<Found> MacroValuesTested(const std::string& text) {
  static const std::regex condition(R"(\s*#\s*(?:if|elif)\b(.*))");
  static const std::regex name(R"((defined\s*\(?\s*)?\b(FX_\w+))");
  std::vector<Found> found;
  std::smatch m;
  for (const Found& line : Lines(text)) {
    if (!std::regex_match(line.text, m, condition)) continue;
    const std::string tested = m[1];
    for (auto it = std::sregex_iterator(tested.begin(), tested.end(), name);
         it != std::sregex_iterator(); ++it)
      if (!(*it)[1].matched) found.push_back({line.at, (*it)[2]});
  }
  return found;
}

struct Global {
  const char* name;
  const char* declared;  // qualifier and type
};

// The globals the wrapper declares for the body: every program has the coordinates and the
// reveal field; only the main program reads the inertia field.
const std::vector<Global> kSideGlobals = {
    {"fxUV", "vec2"}, {"fxUV0", "vec2"}, {"revealField", "uniform sampler2D"}};
const std::vector<Global> kMainGlobals = {{"fxUV", "vec2"},
                                          {"fxUV0", "vec2"},
                                          {"revealField", "uniform sampler2D"},
                                          {"inertiaField", "uniform sampler2D"}};

// Lines declaring `name` on their own, `[uniform] type name;`, with what each declares it as.
std::vector<Found> DeclarationsOf(const std::string& text, const std::string& name) {
  static const std::regex declaration(R"(\s*(uniform\s+)?([A-Za-z_]\w*)\s+(\w+)\s*;.*)");
  std::vector<Found> found;
  std::smatch m;
  for (const Found& line : Lines(text)) {
    if (!std::regex_match(line.text, m, declaration) || m[3] != name || m[2] == "return") continue;
    found.push_back({line.at, (m[1].matched ? "uniform " : "") + m[2].str()});
  }
  return found;
}

// Where the common library starts: its maxUV uniform, declared once; kNone otherwise.
size_t LibraryAt(const std::string& text) {
  const std::vector<Found> found = DeclarationsOf(text, "maxUV");
  return found.size() == 1 ? found[0].at : kNone;
}

// Values of the four framework defines, 0 or 1.
struct FlagValues {
  int genericInertia, make3D, motionReveal, brand;
};

// Each framework define given exactly once, before `limit`, with its value.
testing::AssertionResult DefinesFlags(const std::string& text, const FlagValues& want,
                                      size_t limit = kNone) {
  const std::pair<const char*, int> expected[] = {{"FX_GENERIC_INERTIA", want.genericInertia},
                                                  {"FX_MAKE_3D", want.make3D},
                                                  {"FX_MOTION_REVEAL", want.motionReveal},
                                                  {"FX_BRAND", want.brand}};
  for (const auto& [macro, value] : expected) {
    const std::vector<Found> found = DefinesOf(text, macro);
    if (found.size() != 1)
      return testing::AssertionFailure() << macro << " defined " << found.size() << " times";
    if (found[0].text != std::to_string(value))
      return testing::AssertionFailure()
             << macro << " is '" << found[0].text << "', want " << value;
    if (found[0].at >= limit) return testing::AssertionFailure() << macro << " defined too late";
  }
  return testing::AssertionSuccess();
}

// Each global declared exactly once, as listed, before `limit`.
testing::AssertionResult DeclaresOnce(const std::string& text, const std::vector<Global>& globals,
                                      size_t limit = kNone) {
  for (const Global& global : globals) {
    const std::vector<Found> found = DeclarationsOf(text, global.name);
    if (found.size() != 1)
      return testing::AssertionFailure() << global.name << " declared " << found.size() << " times";
    if (found[0].text != global.declared)
      return testing::AssertionFailure()
             << global.name << " declared as " << found[0].text << ", want " << global.declared;
    if (found[0].at >= limit)
      return testing::AssertionFailure() << global.name << " declared too late";
  }
  return testing::AssertionSuccess();
}

// The opening of a main program: the framework defines and the wrapper's globals, each once
// and before the common library, and every FX_ macro the program tests by value defined above
// the test (an undefined macro reads as 0 in #if without a word, switching a stage off).
testing::AssertionResult OpensWith(const std::string& program, const FlagValues& flags) {
  const size_t library = LibraryAt(program);
  if (library == kNone) return testing::AssertionFailure() << "no single maxUV declaration";
  testing::AssertionResult result = DefinesFlags(program, flags, library);
  if (result) result = DeclaresOnce(program, kMainGlobals, library);
  for (const Found& use : MacroValuesTested(program)) {
    if (!result) break;
    const std::vector<Found> defined = DefinesOf(program, use.text);
    if (defined.empty() || defined[0].at > use.at)
      result = testing::AssertionFailure() << use.text << " tested before it is defined";
  }
  return result;
}

// The lines of `after` that differ from the same lines of `before`.
std::vector<std::string> ChangedLines(const std::string& before, const std::string& after) {
  const std::vector<Found> a = Lines(before), b = Lines(after);
  if (a.size() != b.size())
    return {"<" + std::to_string(a.size()) + " lines became " + std::to_string(b.size()) + ">"};
  std::vector<std::string> changed;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].text != b[i].text) changed.push_back(b[i].text);
  return changed;
}

// The function whose definition starts at `at`, through its closing brace; empty when its
// braces do not close.
std::string FunctionAt(const std::string& text, size_t at) {
  int depth = 0;
  for (size_t i = text.find('{', at); i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return text.substr(at, i + 1 - at);
  }
  return "";
}

// ---- Found block ----

TEST(DefineBlockTest, ThisSystemRidesNoGenericInertiaHas3DMotionRevealAndASoftPrePass) {
  IMAG_TesseraMosaic effect;
  const fx::FrameworkFlags& flags = effect.Flags();
  EXPECT_FALSE(flags.genericInertia);  // the body calls bodyVelP
  EXPECT_TRUE(flags.makes3D);
  EXPECT_TRUE(flags.motionReveal);
  EXPECT_TRUE(flags.frameworkMotion);
  EXPECT_FALSE(flags.brandEnabled);
  // The smear's search: half the render size at every size, in 8 bits.
  EXPECT_TRUE(flags.preEnabled);
  EXPECT_EQ(flags.services.preScale, 0.5f);
  EXPECT_EQ(flags.services.preMinHeight, 0);
  EXPECT_TRUE(flags.services.preEightBit);
  EXPECT_EQ(flags.services.preCellWidth, 0);
  EXPECT_FALSE(flags.stateEnabled);
  EXPECT_EQ(flags.autoMaterial, 9);
  const std::string block = fx::DefineBlock(flags);
  EXPECT_TRUE(DefinesFlags(block, {0, 1, 1, 0}));
  EXPECT_TRUE(DeclaresOnce(block, kMainGlobals));
  EXPECT_NE(effect.PreSource().find("fxPre("), std::string::npos);
  EXPECT_TRUE(effect.StateSource().empty());
}

TEST(DefineBlockTest, EachFlagSwitchesOnlyItsOwnLine) {
  fx::FrameworkFlags flags;
  std::string block = fx::DefineBlock(flags);
  EXPECT_TRUE(DefinesFlags(block, {0, 0, 0, 0}));
  EXPECT_TRUE(DeclaresOnce(block, kMainGlobals));
  // Switching one flag on changes one line, its macro's define, and gives every define its value.
  auto switchOn = [&](bool& flag, const char* macro, const FlagValues& values) {
    flag = true;
    const std::string next = fx::DefineBlock(flags);
    const std::vector<std::string> changed = ChangedLines(block, next);
    ASSERT_EQ(changed.size(), 1u) << macro;
    EXPECT_EQ(DefinesOf(changed[0], macro).size(), 1u) << changed[0];
    EXPECT_TRUE(DefinesFlags(next, values)) << macro;
    block = next;
  };
  switchOn(flags.genericInertia, "FX_GENERIC_INERTIA", {1, 0, 0, 0});
  switchOn(flags.makes3D, "FX_MAKE_3D", {1, 1, 0, 0});
  switchOn(flags.motionReveal, "FX_MOTION_REVEAL", {1, 1, 1, 0});
  // Flags without a define of their own leave the block as it is.
  flags.frameworkMotion = flags.preEnabled = flags.stateEnabled = true;
  flags.autoMaterial = 7;
  EXPECT_EQ(fx::DefineBlock(flags), block);
  switchOn(flags.brandEnabled, "FX_BRAND", {1, 1, 1, 1});
}

// ---- Call renaming ----

struct RenameCase {
  const char* name;
  const char* text;
  const char* renamed;
};

class RenameGuardedCallsTest : public testing::TestWithParam<RenameCase> {};

TEST_P(RenameGuardedCallsTest, RenamesOnlyCalls) {
  const RenameCase& c = GetParam();
  EXPECT_EQ(fx::RenameGuardedCalls(c.text), c.renamed);
  // Renamed calls are not calls of the builtins any more: a second pass changes nothing.
  EXPECT_EQ(fx::RenameGuardedCalls(c.renamed), c.renamed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameGuardedCallsTest,
    testing::Values(
        RenameCase{"all_seven",
                   "smoothstep(a, b, x) normalize(v) sqrt(x) pow(a, b) atan(y, x) log2(x) log(x)",
                   "fxSmoothstep(a, b, x) fxNormalize(v) fxSqrt(x) fxPow(a, b) fxAtan(y, x) "
                   "fxLog2(x) fxLog(x)"},
        RenameCase{"call_at_start_of_text", "sqrt(x) + 1.0", "fxSqrt(x) + 1.0"},
        RenameCase{"one_space", "y = pow (a, b);", "y = fxPow (a, b);"},
        RenameCase{"one_tab", "y = pow\t(a, b);", "y = fxPow\t(a, b);"},
        RenameCase{"spaces_and_tabs", "y = pow \t \t(a, b);", "y = fxPow \t \t(a, b);"},
        RenameCase{"line_break_before_parenthesis", "y = pow\n(a, b);", "y = pow\n(a, b);"},
        RenameCase{"carriage_return_before_parenthesis", "y = pow\r\n(a, b);",
                   "y = pow\r\n(a, b);"},
        RenameCase{"space_then_line_break", "y = pow \n(a, b);", "y = pow \n(a, b);"},
        RenameCase{"name_at_end_of_text", "float x = 1.0; // pow", "float x = 1.0; // pow"},
        RenameCase{"name_then_spaces_at_end_of_text", "x = sqrt  ", "x = sqrt  "},
        RenameCase{"identifier_beginning_with_a_name", "sqrtTable(3) + sqrtTable[1]",
                   "sqrtTable(3) + sqrtTable[1]"},
        RenameCase{"identifier_ending_with_a_name", "my_pow(a, b) + xpow(a) + x2pow(b)",
                   "my_pow(a, b) + xpow(a) + x2pow(b)"},
        RenameCase{"function_powTwo", "powTwo(x)", "powTwo(x)"},
        RenameCase{"variable_powder", "float powder = pow(powder, 2.0);",
                   "float powder = fxPow(powder, 2.0);"},
        RenameCase{"member_access", "s.pow(a) + s.log(b)", "s.pow(a) + s.log(b)"},
        RenameCase{"space_after_point_is_not_member_access", "s. pow(a)", "s. fxPow(a)"},
        RenameCase{"log2_before_log", "log2(x) + log(y) + log2 (z)",
                   "fxLog2(x) + fxLog(y) + fxLog2 (z)"},
        RenameCase{"log10_is_not_log", "log10(x)", "log10(x)"},
        RenameCase{"atan2_is_not_atan", "atan2(y, x) + atan(y, x)", "atan2(y, x) + fxAtan(y, x)"},
        RenameCase{"nested_calls", "pow(pow(a, b), sqrt(sqrt(c)))",
                   "fxPow(fxPow(a, b), fxSqrt(fxSqrt(c)))"},
        RenameCase{"after_operators_and_brackets", "a*pow(b,c)-(log(d))+v[0]+sqrt(e)",
                   "a*fxPow(b,c)-(fxLog(d))+v[0]+fxSqrt(e)"},
        RenameCase{"after_line_break", "x;\nnormalize(v);", "x;\nfxNormalize(v);"},
        RenameCase{"inside_a_comment", "// normalize (v) here", "// fxNormalize (v) here"},
        RenameCase{"case_sensitive", "Pow(a, b) + SQRT(c)", "Pow(a, b) + SQRT(c)"},
        RenameCase{"underscore_before", "_sqrt(x)", "_sqrt(x)"},
        RenameCase{"already_guarded", "fxSmoothstep(a, b, x) + fxLog2(x)",
                   "fxSmoothstep(a, b, x) + fxLog2(x)"},
        RenameCase{"empty_text", "", ""}),
    CaseName());

struct RenameOneCase {
  const char* name;
  const char* text;
  const char* from;
  const char* to;
  const char* renamed;
};

class RenameCallsTest : public testing::TestWithParam<RenameOneCase> {};

TEST_P(RenameCallsTest, RenamesOneName) {
  const RenameOneCase& c = GetParam();
  EXPECT_EQ(fx::RenameCalls(c.text, c.from, c.to), c.renamed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameCallsTest,
    testing::Values(
        // The search resumes after the replacement, so a replacement holding the name is
        // neither renamed again nor looped on.
        RenameOneCase{"replacement_holding_the_name", "pow(x) pow(y)", "pow", "(pow",
                      "(pow(x) (pow(y)"},
        RenameOneCase{"replacement_equal_to_the_name", "log(x)", "log", "log", "log(x)"},
        RenameOneCase{"rejected_then_accepted", "logx log(x)", "log", "L", "logx L(x)"},
        // log followed by 2 is no call of log, so log2 calls survive the log renaming.
        RenameOneCase{"log_leaves_log2", "log2(x) log(y)", "log", "fxLog", "log2(x) fxLog(y)"}),
    CaseName());

// ---- Body rewrites ----

struct ReplaceCase {
  const char* name;
  const char* text;
  const char* from;
  const char* to;
  const char* identifiers;  // every whole identifier replaced
  const char* first;        // the first occurrence replaced, as plain text
};

class ReplaceTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, ReplacesWholeIdentifiersOrTheFirstSubstring) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(fx::ReplaceIdentifier(c.text, c.from, c.to), c.identifiers);
  EXPECT_EQ(fx::ReplaceFirst(c.text, c.from, c.to), c.first);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    testing::Values(ReplaceCase{"identifiers_and_comments",
                                "vec2 p = i_uv; // i_uv\nmy_i_uv2 = i_uv;", "i_uv", "fxUV",
                                "vec2 p = fxUV; // fxUV\nmy_i_uv2 = fxUV;",
                                "vec2 p = fxUV; // i_uv\nmy_i_uv2 = i_uv;"},
                    ReplaceCase{"inside_longer_names_and_members",
                                "hi_uv = i_uv.x + s.i_uv + i_uv_2;", "i_uv", "fxUV",
                                "hi_uv = fxUV.x + s.i_uv + i_uv_2;",
                                "hfxUV = i_uv.x + s.i_uv + i_uv_2;"},
                    ReplaceCase{"the_whole_text", "i_uv", "i_uv", "fxUV", "fxUV", "fxUV"},
                    ReplaceCase{"back_to_back", "i_uvi_uv", "i_uv", "fxUV", "i_uvi_uv", "fxUVi_uv"},
                    ReplaceCase{"overlapping_candidates", "aa aaa", "aa", "b", "b aaa", "b aaa"},
                    ReplaceCase{"replacement_holding_the_pattern", "i_uv i_uv", "i_uv", "(i_uv)",
                                "(i_uv) (i_uv)", "(i_uv) i_uv"},
                    ReplaceCase{"absent", "uv", "i_uv", "fxUV", "uv", "uv"}),
    CaseName());

// ---- Main program ----

// A body with markers around it, so the pieces of the assembled text can be told apart.
const char* const kMarkedBody =
    "\n// BODY START\n"
    "float shade(float x) { return smoothstep(0.0, 1.0, x) * sqrt (x); }\n"
    "void main() { fragColor = vec4(shade(i_uv.x)); }\n"
    "void main() { }\n"
    "// i_uv in a comment, myi_uvx\n"
    "// BODY END\n";

const char* const kMarkedBodyAssembled =
    "\n// BODY START\n"
    "float shade(float x) { return fxSmoothstep(0.0, 1.0, x) * fxSqrt (x); }\n"
    "void fxMainZel() { fragColor = vec4(shade(fxUV.x)); }\n"
    "void main() { }\n"
    "// fxUV in a comment, myi_uvx\n"
    "// BODY END\n";

const std::string kBodyStart = "\n// BODY START\n";
const std::string kBodyEnd = "// BODY END\n";

struct MainPieces {
  std::string safeMath, library, body, generated;
};

// Cuts an assembled main program into its pieces: the guarded block where its text is found,
// the body at its markers, the library between the two and the generated main after the body.
// Whatever opens the program before the guarded block is left out.
MainPieces Split(const std::string& text) {
  MainPieces p;
  const std::string safe = glsl::safe_math_glsl;
  const size_t safeAt = text.find(safe);
  const size_t bodyAt = text.find(kBodyStart);
  const size_t bodyEnd = text.find(kBodyEnd);
  if (safeAt == kNone || bodyAt == kNone || bodyEnd == kNone || bodyAt < safeAt + safe.size() ||
      bodyEnd < bodyAt)
    return p;
  p.safeMath = text.substr(safeAt, safe.size());
  p.library = text.substr(safeAt + safe.size(), bodyAt - safeAt - safe.size());
  p.body = text.substr(bodyAt, bodyEnd + kBodyEnd.size() - bodyAt);
  p.generated = text.substr(bodyEnd + kBodyEnd.size());
  return p;
}

TEST(MainProgramTest, PiecesInOrderWithCallsGuardedOutsideTheSafeMathBlock) {
  TestEffect effect({}, kMarkedBody);
  const std::string& text = effect.GetFragmentShader();
  const MainPieces p = Split(text);
  // Defines and the wrapper's globals before the library, each once; tested macros defined.
  EXPECT_TRUE(OpensWith(text, {1, 1, 1, 0}));
  // The guarded block appears once, unchanged, and keeps its builtin calls (that is where the
  // real ones run).
  EXPECT_EQ(Count(text, glsl::safe_math_glsl), 1u);
  EXPECT_FALSE(BareBuiltinCalls(p.safeMath).empty());
  // The library comes next, with its maxUV uniform on a line of its own.
  EXPECT_EQ(DeclarationsOf(p.library, "maxUV").size(), 1u);
  // Entry point renamed once, i_uv read as fxUV everywhere in the body, calls guarded.
  EXPECT_EQ(p.body, kMarkedBodyAssembled);
  // The generated main is the only entry point; it calls the body and reads i_uv itself.
  EXPECT_EQ(Count(p.generated, "void main("), 1u);
  EXPECT_NE(p.generated.find("fxMainZel()"), std::string::npos);
  EXPECT_NE(p.generated.find("i_uv"), std::string::npos);
  // Each of its three stages is switched by its define.
  std::vector<std::string> tested;
  for (const Found& use : MacroValuesTested(p.generated)) tested.push_back(use.text);
  for (const char* stage : {"FX_GENERIC_INERTIA", "FX_MAKE_3D", "FX_MOTION_REVEAL"})
    EXPECT_NE(std::find(tested.begin(), tested.end(), stage), tested.end()) << stage;
  // Library, body and generated main: every smoothstep call became fxSmoothstep.
  for (const std::string* piece : {&p.library, &p.body, &p.generated}) {
    EXPECT_NE(piece->find("fxSmoothstep("), std::string::npos);
    EXPECT_EQ(BareBuiltinCalls(*piece), std::vector<std::string>{});
  }
}

TEST(MainProgramTest, SystemEffectKeepsBuiltinsOnlyInTheSafeMathBlock) {
  IMAG_TesseraMosaic effect;
  const std::string& text = effect.GetFragmentShader();
  EXPECT_TRUE(OpensWith(text, {0, 1, 1, 0}));
  const std::string safe = glsl::safe_math_glsl;
  const size_t safeAt = text.find(safe);
  ASSERT_NE(safeAt, std::string::npos);
  ASSERT_LE(safeAt + safe.size(), LibraryAt(text));
  const std::string rest = text.substr(safeAt + safe.size());
  EXPECT_EQ(BareBuiltinCalls(rest), std::vector<std::string>{});
  // The body's own main became fxMainZel; the generated main is the one entry point, and
  // every i_uv left is the generated main's own.
  EXPECT_EQ(Count(text, "void fxMainZel()"), 1u);
  EXPECT_EQ(Count(text, "void main("), 1u);
  const size_t generatedAt = rest.find("void main(");
  EXPECT_GT(generatedAt, rest.find("void fxMainZel()"));
  EXPECT_EQ(rest.find("i_uv"), rest.find("i_uv", generatedAt));
  EXPECT_NE(rest.find("i_uv", generatedAt), std::string::npos);
}

TEST(MainProgramTest, BodyWithoutMainIsAssembledUnchangedApartFromRewrites) {
  const char* body = "\n// BODY START\nvec2 at() { return i_uv * pow(2.0, 1.0); }\n// BODY END\n";
  TestEffect effect({}, body);
  const MainPieces p = Split(effect.GetFragmentShader());
  EXPECT_EQ(p.body, "\n// BODY START\nvec2 at() { return fxUV * fxPow(2.0, 1.0); }\n// BODY END\n");
}

// ---- Framework parameters and flags ----

struct InertiaCase {
  const char* name;
  const char* body;
  bool ridesItself;  // as the effect describes itself
  bool genericInertia;
};

class InertiaDecisionTest : public testing::TestWithParam<InertiaCase> {};

// The description decides, not the words in the body.
TEST_P(InertiaDecisionTest, OnlyAnEffectThatRidesItselfGetsNoGenericRiding) {
  const InertiaCase& c = GetParam();
  const std::string body = std::string(c.body) + "\n" + kPlainBody;
  fx::EffectDescription self;
  self.body = body.c_str();
  self.makes3D = true;
  self.ridesInertiaItself = c.ridesItself;
  TestEffect effect({"Amount"}, self);
  EXPECT_EQ(effect.Flags().genericInertia, c.genericInertia);
  EXPECT_TRUE(OpensWith(effect.GetFragmentShader(), {int{c.genericInertia}, 1, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, InertiaDecisionTest,
    testing::Values(InertiaCase{"plain", "", false, true},
                    InertiaCase{"calls_bodyVelP", "vec2 v() { return bodyVelP(vec2(0.5)); }", true,
                                false},
                    InertiaCase{"inertia_in_a_comment", "// no inertia wanted here", false, true},
                    InertiaCase{"rides_without_naming_it", "", true, false}),
    CaseName());

TEST(FrameworkParamsTest, EffectWithoutParametersGetsTheWholeSet) {
  TestEffect effect({}, kPlainBody);
  std::vector<std::string> expected = Concat(kMotionGroup, {"Studio_3D"});
  EXPECT_EQ(effect.Names(), Concat(expected, kAlwaysAdded));
  EXPECT_TRUE(effect.Flags().motionReveal);
  EXPECT_TRUE(effect.Flags().frameworkMotion);
  EXPECT_TRUE(OpensWith(effect.GetFragmentShader(), {1, 1, 1, 0}));
}

TEST(FrameworkParamsTest, OwnMotionSensMeansNoMotionGroupAndLaterParamsMoveUpFour) {
  TestEffect own({"Amount", "Motion_Sens"}, kPlainBody);
  TestEffect other({"Amount", "Speed"}, kPlainBody);
  EXPECT_EQ(own.Names(), Concat({"Amount", "Motion_Sens", "Studio_3D"}, kAlwaysAdded));
  EXPECT_FALSE(own.Flags().motionReveal);
  EXPECT_FALSE(own.Flags().frameworkMotion);
  EXPECT_TRUE(OpensWith(own.GetFragmentShader(), {1, 1, 0, 0}));
  EXPECT_TRUE(OpensWith(other.GetFragmentShader(), {1, 1, 1, 0}));
  for (const std::string& name : Concat({"Studio_3D"}, kAlwaysAdded))
    EXPECT_EQ(other.IndexOf(name) - own.IndexOf(name), 4) << name;
}

TEST(FrameworkParamsTest, OnlyTheExactNameMotionSensCounts) {
  for (const char* name : {"motion_sens", "Motion_Sens2", "Motion Sens", "MotionSens"}) {
    TestEffect effect({name}, kPlainBody);
    EXPECT_TRUE(effect.Flags().motionReveal) << name;
    EXPECT_EQ(effect.IndexOf("Motion_Mode"), 1) << name;
  }
}

TEST(FrameworkParamsTest, No3DMeansNoStudio3DAndTheStageCompiledOut) {
  TestEffect effect({"Amount"}, kPlainBody, /*makes3D=*/false);
  EXPECT_EQ(effect.IndexOf("Studio_3D"), -1);
  EXPECT_FALSE(effect.Flags().makes3D);
  EXPECT_EQ(effect.Names(), Concat(Concat({"Amount"}, kMotionGroup), kAlwaysAdded));
  EXPECT_TRUE(OpensWith(effect.GetFragmentShader(), {1, 0, 1, 0}));
}

TEST(FrameworkParamsTest, EveryParameterShowsItsNameWithSpacesForUnderscores) {
  TestEffect effect({"My_Own_Param", "Plain"}, kPlainBody);
  // What a host lists, in order.
  const std::vector<std::string> shown = {
      "My Own Param", "Plain",        "Motion Mode", "Motion",   "Motion Sens",
      "Motion Decay", "Studio 3D",    "Debris",      "Collide",  "Ground",
      "Material",     "Edge Smooth",  "Inertia",     "Scope",    "Mask Source",
      "Luma Key",     "Render Scale", "Cut Out",     "Show Mask"};
  std::vector<std::string> displayNames;
  for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i)
    displayNames.push_back(effect.GetParam(i)->GetDisplayName());
  EXPECT_EQ(displayNames, shown);
}

struct ScopeCase {
  const char* name;
  fx::EffectScope scope;
  float scopeDefault;       // 0 "Full Frame", 1 "Person"
  float maskSourceDefault;  // 0 alpha, 1 luma key
};

class ScopeKindTest : public testing::TestWithParam<ScopeCase> {};

TEST_P(ScopeKindTest, ChoosesTheScopeAndMaskSourceDefaults) {
  const ScopeCase& c = GetParam();
  TestEffect effect({}, kPlainBody, true, fx::DebrisKind::Fragment, c.scope);
  EXPECT_EQ(effect.DefaultOf("Scope"), c.scopeDefault);
  EXPECT_EQ(effect.DefaultOf("Mask_Source"), c.maskSourceDefault);
  EXPECT_EQ(effect.GetParam("Scope")->GetValue(), c.scopeDefault);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ScopeKindTest,
    testing::Values(ScopeCase{"alpha_person", fx::EffectScope::Person, 1.0f, 0.0f},
                    ScopeCase{"luma_person", fx::EffectScope::PersonByLumaKey, 1.0f, 1.0f},
                    ScopeCase{"full_frame", fx::EffectScope::FullFrame, 0.0f, 0.0f}),
    CaseName());

TEST(FrameworkParamsTest, AutoMaterialIsTheDescribedRowClampedToTheTenMaterials) {
  const std::pair<int, int> cases[] = {{-5, 0}, {0, 0}, {4, 4}, {9, 9}, {10, 9}, {1000, 9}};
  for (const auto& [given, stored] : cases) {
    TestEffect effect({}, kPlainBody, true, static_cast<fx::DebrisKind>(given));
    EXPECT_EQ(effect.Flags().autoMaterial, stored) << given;
  }
}

TEST(FrameworkParamsTest, TheEffectBodyIsReadNotChanged) {
  const std::string body = kMarkedBody;
  TestEffect effect({}, body.c_str());
  EXPECT_EQ(body, kMarkedBody);
  // The same body assembles to the same text every time.
  TestEffect again({}, body.c_str());
  EXPECT_EQ(effect.GetFragmentShader(), again.GetFragmentShader());
}

// ---- Pre and state programs ----

struct SideCase {
  const char* name;
  std::string (*assemble)(const std::string&);
  const char* macro;       // the program's own define
  const char* otherMacro;  // the other side program's, left undefined
  const char* function;    // what its entry point computes
};

class SideProgramTest : public testing::TestWithParam<SideCase> {};

// The layout of the text. What the entry points compute, and the range they clamp to, is
// checked by running them in shader_library_test.
TEST_P(SideProgramTest, FreshBodyCopyWithItsOwnEntryPoint) {
  const SideCase& c = GetParam();
  const std::string body =
      "\n// BODY START\n#ifdef FX_PRE\nvec4 fxPre(vec2 p) { return vec4(pow(p.x, 2.0)); }\n#endif\n"
      "#ifdef FX_STATE\nvec4 fxState(vec2 p) { return vec4(sqrt(p.y)); }\n#endif\n"
      "void main() { fragColor = texture(inputTexture, i_uv); }\nvoid main() { }\n// BODY END\n";
  const std::string text = c.assemble(body);
  const std::string safe = glsl::safe_math_glsl;
  const size_t library = LibraryAt(text);
  const size_t safeAt = text.find(safe);
  const size_t bodyAt = text.find(kBodyStart);
  const size_t bodyEnd = text.find(kBodyEnd);
  ASSERT_NE(library, kNone);
  ASSERT_NE(safeAt, kNone);
  ASSERT_NE(bodyAt, kNone);
  ASSERT_NE(bodyEnd, kNone);
  // Its own define, once and first; the other side program's not at all.
  const std::vector<Found> own = DefinesOf(text, c.macro);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].text, "1");
  EXPECT_LT(own[0].at, safeAt);
  EXPECT_EQ(DefinesOf(text, c.otherMacro).size(), 0u);
  // The wrapper's globals the body may read, the guarded block unchanged and once, then the
  // library, then the body.
  EXPECT_TRUE(DeclaresOnce(text, kSideGlobals, library));
  EXPECT_EQ(Count(text, safe), 1u);
  EXPECT_LE(safeAt + safe.size(), library);
  EXPECT_LT(library, bodyAt);
  // The body: first main set aside, the second kept, i_uv kept, calls guarded.
  EXPECT_EQ(text.substr(bodyAt, bodyEnd + kBodyEnd.size() - bodyAt),
            "\n// BODY START\n#ifdef FX_PRE\nvec4 fxPre(vec2 p) { return vec4(fxPow(p.x, 2.0)); "
            "}\n#endif\n#ifdef FX_STATE\nvec4 fxState(vec2 p) { return vec4(fxSqrt(p.y)); "
            "}\n#endif\nvoid fxUnusedMainZel() { fragColor = texture(inputTexture, i_uv); }\nvoid "
            "main() { }\n// BODY END\n");
  EXPECT_EQ(BareBuiltinCalls(text.substr(safeAt + safe.size())), std::vector<std::string>{});
  // The entry point: the one main outside the body, after it, on lines of its own that end
  // the text, calling the effect's function.
  const std::string after = text.substr(bodyEnd + kBodyEnd.size());
  EXPECT_EQ(Count(text.substr(0, bodyAt), "void main("), 0u);
  ASSERT_EQ(Count(after, "void main("), 1u);
  const size_t entryAt = after.find("void main(");
  const std::string entry = FunctionAt(after, entryAt);
  EXPECT_EQ(after.find_last_not_of(" \t", entryAt - 1), after.rfind('\n', entryAt));
  EXPECT_EQ(after.find_first_not_of(" \t\n", entryAt + entry.size()), kNone) << after;
  EXPECT_NE(entry.find(std::string(c.function) + "("), std::string::npos) << entry;
  // None of the main program's defines, wrapper uniforms or generated main.
  for (const char* absent : {"FX_GENERIC_INERTIA", "FX_MAKE_3D", "FX_MOTION_REVEAL", "FX_BRAND",
                             "fxMainZel", "inertiaField"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SideProgramTest,
    testing::Values(SideCase{"pre", fx::AssemblePreProgram, "FX_PRE", "FX_STATE", "fxPre"},
                    SideCase{"state", fx::AssembleStateProgram, "FX_STATE", "FX_PRE", "fxState"}),
    CaseName());

}  // namespace

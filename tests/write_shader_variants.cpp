// Writes every shader variant the plugin builds at run time into a folder, in the desktop form
// this build compiles, so a reference GLSL compiler can check them apart from any driver
// (tests/glsl_check.cmake also makes and checks their GLSL ES 3.00 form):
//   - the effect's main program, its leaner copies and the pre program (FXBase::ProgramTexts)
//     with the kit's vertex shader;
//   - the analysis passes that a unit compiles with a define;
//   - the network's pass programs, one per distinct set of defines, over the plans of both
//     embedded models and of the planner's small networks (tests/support/PlanCases).
// Pass shaders compiled as they are embedded are checked from the embedded files themselves.
// Beside the shaders it writes variants.txt, one line per file: its name, its stage and
// what uses it.
//   write_shader_variants <folder>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis_glsl.h"
#include "effects/IMAG_TesseraMosaic.h"
#include "framework/gpu/ShaderDefine.h"
#include "framework/segmentation/EmbeddedModels.h"
#include "framework/segmentation/NetExecutor.h"
#include "framework/segmentation/NetPlan.h"
#include "framework/segmentation/TfliteReader.h"
#include "segmentation_glsl.h"
#include "tests/support/PlanCases.h"

namespace {

// The limits a desktop driver typically reports: a 64 KB uniform block, ranges aligned to
// 256 bytes. The block's size is one of the defines; the alignment moves weights only.
constexpr int kBlockVec4s = 65536 / 16;
constexpr int kAlignVec4s = 256 / 16;

struct Written {
  std::string file;
  std::string stage;
  std::string users;
};

class VariantFolder {
 public:
  explicit VariantFolder(std::string path) : folder(std::move(path)) {}

  bool Add(const std::string& name, const std::string& stage, const std::string& text,
           const std::string& users) {
    const std::string file = name + "." + stage;
    std::ofstream out(folder + "/" + file, std::ios::binary);
    out << text;
    if (!out) {
      std::fprintf(stderr, "write_shader_variants: cannot write %s/%s\n", folder.c_str(),
                   file.c_str());
      return false;
    }
    index.push_back({file, stage, users});
    return true;
  }

  bool WriteIndex() const {
    std::ofstream out(folder + "/variants.txt", std::ios::binary);
    for (const Written& w : index) out << w.file << '\t' << w.stage << '\t' << w.users << '\n';
    return static_cast<bool>(out);
  }

  std::size_t Count() const { return index.size(); }

 private:
  std::string folder;
  std::vector<Written> index;
};

// The network's plans: both embedded models and the planner's cases, by name.
struct NamedPlan {
  std::string name;
  fx::net::Plan plan;
};

bool MakePlans(std::vector<NamedPlan>& plans) {
  const struct {
    const char* name;
    fx::net::ModelBytes bytes;
  } models[] = {{"landscape", fx::net::LandscapeModel()}, {"square", fx::net::SquareModel()}};
  for (const auto& m : models) {
    const fx::net::ReadResult read = fx::net::ReadTfliteModel(m.bytes.data, m.bytes.size);
    if (!read.ok) {
      std::fprintf(stderr, "write_shader_variants: the %s model was refused: %s\n", m.name,
                   read.error.c_str());
      return false;
    }
    fx::net::PlanResult planned = fx::net::MakePlan(read.model, kBlockVec4s, kAlignVec4s);
    if (!planned.ok) {
      std::fprintf(stderr, "write_shader_variants: the %s model cannot be planned: %s\n", m.name,
                   planned.error.c_str());
      return false;
    }
    plans.push_back({m.name, std::move(planned.plan)});
  }
  for (const netref::PlanCase& c : netref::PlanCases()) {
    fx::net::PlanResult planned = fx::net::MakePlan(netref::BuildCase(c), kBlockVec4s, kAlignVec4s);
    if (!planned.ok) {
      std::fprintf(stderr, "write_shader_variants: plan case %s cannot be planned: %s\n", c.name,
                   planned.error.c_str());
      return false;
    }
    plans.push_back({std::string("case ") + c.name, std::move(planned.plan)});
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: write_shader_variants <folder>\n");
    return 2;
  }
  VariantFolder folder(argv[1]);

  // The main pass's and the services' programs share the kit's vertex shader.
  const IMAG_TesseraMosaic effect;
  const std::vector<fx::FXBase::ProgramText> programs = effect.ProgramTexts();
  if (programs.empty() || !folder.Add("kit_effect", "vert", programs.front().vertex, "kit"))
    return 1;
  for (const fx::FXBase::ProgramText& p : programs)
    if (!folder.Add(p.name, "frag", p.fragment, "effect " + p.name)) return 1;

  // The analysis units' variants with a define (MaskField, InputStage).
  const struct {
    const char* name;
    const char* text;
    const char* define;
    const char* users;
  } defined[] = {
      {"mask_person", glsl::mask_frag, "FX_MASK_PERSON", "MaskField"},
      {"blur_vertical", glsl::blur_frag, "FX_BLUR_VERTICAL", "MaskField"},
      {"input_stab_whole", glsl::input_stab_frag, "FX_WHOLE_TEXELS", "InputStage"},
  };
  for (const auto& d : defined)
    if (!folder.Add(d.name, "frag", fx::WithDefine(d.text, d.define), d.users)) return 1;

  // The network's pass programs: one per distinct set of defines, as NetPrograms keeps them,
  // each listed with the plans and passes that draw with it.
  std::vector<NamedPlan> plans;
  if (!MakePlans(plans)) return 1;
  std::map<std::string, std::string> users;  // defines -> "plan:pass ..."
  std::vector<std::string> order;            // defines in order of first use
  std::size_t passes = 0;
  for (const NamedPlan& named : plans) {
    for (std::size_t i = 0; i < named.plan.passes.size(); ++i, ++passes) {
      const std::string defines = fx::NetExecutor::Defines(named.plan, named.plan.passes[i]);
      auto [at, isNew] = users.try_emplace(defines);
      if (isNew) order.push_back(defines);
      at->second += (at->second.empty() ? "" : " ") + named.name + ":" + std::to_string(i);
    }
  }
  for (std::size_t v = 0; v < order.size(); ++v) {
    char name[32];
    std::snprintf(name, sizeof name, "net_pass_%03zu", v);
    if (!folder.Add(name, "frag", fx::WithDefines(glsl::net_pass_frag, order[v]), users[order[v]]))
      return 1;
  }
  if (!folder.WriteIndex()) {
    std::fprintf(stderr, "write_shader_variants: cannot write %s/variants.txt\n", argv[1]);
    return 1;
  }
  std::printf(
      "%zu files: the kit's vertex shader, %zu main and service programs, %zu defined "
      "analysis passes, %zu network variants of %zu passes in %zu plans",
      folder.Count(), programs.size(), std::size(defined), order.size(), passes, plans.size());
  return 0;
}

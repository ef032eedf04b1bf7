// Which of Find Person's networks finds people best, and how the picture should go into it:
// the landscape model with the picture stretched to 256x144 ("Wide"), and the square model
// with the picture stretched to 256x256 or fitted whole into it (aspect kept, black around).
// Each runs in float on the CPU (the reference network of the tests) on the photographs of
// scripts/fetch-photos.sh and on camera-like scenes cut from them, whose people are outlined
// in model_choice_people.txt. Per scene and mode the table gives the share of each person's
// pixels keyed (mask above 0.5, taken back to the picture), and the share of the ground keyed;
// the summary averages them by the picture's shape, with the mode Person_Model's "Auto" and
// "Square" pick. It needs no GPU. The cost of the two networks on the GPU is net_bench's.
//   model_choice_bench [--photos DIR] [--outlines FILE] [--threads N] [--dump DIR]
// --dump writes, per scene, the picture with its outlines and each mode's key as PNG sheets.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "framework/segmentation/EmbeddedModels.h"
#include "framework/segmentation/PersonSegmentation.h"
#include "framework/segmentation/TfliteReader.h"
#include "tests/support/NetReference.h"
#include "tests/support/PersonScenes.h"
#include "tools/media/ImageIO.h"

namespace {

using personscenes::Found;
using personscenes::Picture;
using personscenes::Scene;

struct Mode {
  const char* name;
  fx::NetModelChoice model;
  bool fitted;
};
const Mode kModes[] = {{"wide-stretch", fx::kNetLandscape, false},
                       {"square-stretch", fx::kNetSquare, false},
                       {"square-fit", fx::kNetSquare, true}};
constexpr int kModeCount = 3;

int ModeOf(const fx::NetInputChoice& choice) {
  for (int m = 0; m < kModeCount; ++m)
    if (kModes[m].model == choice.model && kModes[m].fitted == choice.fitted) return m;
  return -1;
}

struct Result {
  Found found;
  std::vector<float> mask;  // on the picture's pixels
  double seconds = 0.0;
};

// Shapes the summary groups pictures by.
const char* ShapeOf(const Picture& p) {
  const float aspect = p.Aspect();
  if (aspect > 1.55f) return "1 wider than 3:2 (16:9, 1.6)";
  if (aspect > 1.2f) return "2 4:3 to 3:2";
  if (aspect > 0.8f) return "3 near square";
  return "4 portrait (9:16)";
}

tessera::hostkit::Image Tile(const Picture& p, const std::vector<float>* mask) {
  tessera::hostkit::Image image(p.width, p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                            static_cast<std::size_t>(x);
      float c[3] = {p.rgb[k * 3], p.rgb[k * 3 + 1], p.rgb[k * 3 + 2]};
      const std::uint8_t l = p.label[k];
      const bool edge = x > 0 && y > 0 && (p.label[k - 1] != l || p.label[k - p.width] != l);
      if (mask != nullptr) {
        // Keyed: tinted red; the outlines' edges in green.
        if ((*mask)[k] > 0.5f) {
          c[0] = 0.5f * c[0] + 0.5f;
          c[1] *= 0.5f;
          c[2] *= 0.5f;
        }
      } else if (l == personscenes::kIgnore) {
        for (float& v : c) v *= 0.4f;
      } else if (l != personscenes::kGround) {
        c[1] = 0.6f * c[1] + 0.4f;
      }
      if (edge) c[0] = 0.0f, c[1] = 1.0f, c[2] = 0.0f;
      std::uint8_t* out = image.Pixel(x, y);
      for (int i = 0; i < 3; ++i)
        out[i] = static_cast<std::uint8_t>(std::clamp(c[i], 0.0f, 1.0f) * 255.0f + 0.5f);
      out[3] = 255;
    }
  return image;
}

std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f", 100.0 * share);
  return text;
}

struct Tally {
  double peopleSum = 0.0;  // mean share found per person, summed over person scenes
  double worstPerson = 1.0;
  int personScenes = 0;
  int missed = 0;  // people with less than half of them keyed
  int people = 0;
  double groundSum = 0.0;  // over every scene
  int scenes = 0;
  double emptySum = 0.0;  // ground keyed in scenes with nobody
  int emptyScenes = 0;
  void Add(const Found& f) {
    groundSum += f.ground;
    ++scenes;
    if (f.people.empty()) {
      emptySum += f.ground;
      ++emptyScenes;
      return;
    }
    double sum = 0.0;
    for (double p : f.people) {
      sum += p;
      worstPerson = std::min(worstPerson, p);
      if (p < 0.5) ++missed;
      ++people;
    }
    peopleSum += sum / static_cast<double>(f.people.size());
    ++personScenes;
  }
  void Print(const char* label) const {
    std::printf("  %-22s %5s %7s %4d/%-3d %7s %7s\n", label,
                personScenes ? Percent(peopleSum / personScenes).c_str() : "-",
                personScenes ? Percent(worstPerson).c_str() : "-", missed, people,
                scenes ? Percent(groundSum / scenes).c_str() : "-",
                emptyScenes ? Percent(emptySum / emptyScenes).c_str() : "-");
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string photos = TESSERA_PHOTO_DIR;
  std::string outlines = TESSERA_OUTLINES_FILE;
  std::string dump;
  unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (more && std::strcmp(argv[i], "--photos") == 0) {
      photos = argv[++i];
    } else if (more && std::strcmp(argv[i], "--outlines") == 0) {
      outlines = argv[++i];
    } else if (more && std::strcmp(argv[i], "--dump") == 0) {
      dump = argv[++i];
    } else if (more && std::strcmp(argv[i], "--threads") == 0) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--photos DIR] [--outlines FILE] [--threads N] [--dump DIR]\n",
                   argv[0]);
      return 2;
    }
  }

  std::vector<Scene> scenes;
  std::string error;
  if (!personscenes::MakeScenes(photos, outlines, scenes, error)) {
    std::fprintf(stderr, "model_choice_bench: %s\n", error.c_str());
    return 1;
  }
  const fx::net::ModelBytes bytes[2] = {fx::net::LandscapeModel(), fx::net::SquareModel()};
  fx::net::ReadResult models[2];
  for (int m = 0; m < 2; ++m) {
    models[m] = fx::net::ReadTfliteModel(bytes[m].data, bytes[m].size);
    if (!models[m].ok) {
      std::fprintf(stderr, "model_choice_bench: a model was refused: %s\n",
                   models[m].error.c_str());
      return 1;
    }
  }

  // Every scene in every mode, shared out over the threads.
  const std::size_t jobs = scenes.size() * kModeCount;
  std::vector<Result> results(jobs);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t j = next++; j < jobs; j = next++) {
      const Picture& picture = scenes[j / kModeCount].picture;
      const Mode& mode = kModes[j % kModeCount];
      const fx::net::Model& model = models[mode.model].model;
      const fx::net::Tensor& in = model.tensors[static_cast<std::size_t>(model.input)];
      const std::array<float, 4> rect =
          fx::NetInputRect(mode.fitted, static_cast<float>(picture.width),
                           static_cast<float>(picture.height), in.width, in.height);
      const auto start = std::chrono::steady_clock::now();
      const std::vector<float> mask = netref::NetReferenceMask(
          model, personscenes::NetworkInput(picture, in.width, in.height, rect));
      results[j].seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      results[j].mask = personscenes::MaskOnPicture(mask, in.width, in.height, rect, picture.width,
                                                    picture.height);
      results[j].found = personscenes::Measure(picture, results[j].mask);
    }
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf(
      "Person found: the share of each person's pixels keyed (%%, mask above 0.5 on the\n"
      "picture); ground: the share of the rest keyed. A: Person_Model \"Auto\" runs it,\n"
      "S: \"Square\" does.\n\n");
  std::printf("%-20s %-34s %9s  %-15s %-16s %6s\n", "scene", "what", "size", "mode", "people found",
              "ground");
  std::map<std::string, std::array<Tally, kModeCount + 1>> byShape;
  std::array<Tally, kModeCount + 1> all;
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    const Picture& p = scenes[s].picture;
    const int autoMode = ModeOf(fx::ChooseNetInput(fx::kPersonModelAuto));
    const int squareMode = ModeOf(fx::ChooseNetInput(fx::kPersonModelSquare));
    for (int m = 0; m < kModeCount; ++m) {
      const Found& f = results[s * kModeCount + static_cast<std::size_t>(m)].found;
      std::string people;
      for (double share : f.people) people += (people.empty() ? "" : " ") + Percent(share);
      char size[24];
      std::snprintf(size, sizeof size, "%dx%d", p.width, p.height);
      char marks[4] = {m == autoMode ? 'A' : ' ', m == squareMode ? 'S' : ' ', '\0'};
      std::printf("%-20s %-34s %9s  %-15s %-16s %6s %s\n", m == 0 ? scenes[s].name.c_str() : "",
                  m == 0 ? scenes[s].what.c_str() : "", m == 0 ? size : "", kModes[m].name,
                  people.empty() ? "-" : people.c_str(), Percent(f.ground).c_str(), marks);
      byShape[ShapeOf(p)][static_cast<std::size_t>(m)].Add(f);
      all[static_cast<std::size_t>(m)].Add(f);
      if (m == autoMode) {
        byShape[ShapeOf(p)][kModeCount].Add(f);
        all[kModeCount].Add(f);
      }
    }
  }

  std::printf(
      "\nBy the picture's shape: people found (mean over scenes of the mean over their\n"
      "people, and the worst person), people missed (under half keyed), ground keyed\n"
      "(over every scene, and over the scenes with nobody), in %%.\n");
  const auto printGroup = [](const char* name, const std::array<Tally, kModeCount + 1>& t) {
    std::printf("%s\n  %-22s %5s %7s %8s %7s %7s\n", name, "mode", "found", "worst", "missed",
                "ground", "nobody");
    for (int m = 0; m < kModeCount; ++m) t[static_cast<std::size_t>(m)].Print(kModes[m].name);
    t[kModeCount].Print("Auto");
  };
  // The groups' names start with their place in the list.
  for (const auto& [shape, tally] : byShape) printGroup(shape.c_str() + 2, tally);
  printGroup("every scene", all);

  double inference[2] = {0.0, 0.0};
  int runs[2] = {0, 0};
  for (std::size_t j = 0; j < jobs; ++j) {
    inference[kModes[j % kModeCount].model] += results[j].seconds;
    ++runs[kModes[j % kModeCount].model];
  }
  std::printf(
      "\n%zu scenes, %zu inferences on %u threads in %.1f s (CPU reference: landscape "
      "%.2f s, square %.2f s an inference; the GPU's cost is net_bench's)\n",
      scenes.size(), jobs, threads, seconds, inference[0] / std::max(1, runs[0]),
      inference[1] / std::max(1, runs[1]));

  if (!dump.empty()) {
    for (std::size_t s = 0; s < scenes.size(); ++s) {
      const Picture& p = scenes[s].picture;
      std::vector<tessera::hostkit::Image> tiles = {Tile(p, nullptr)};
      std::vector<std::string> labels = {scenes[s].name};
      for (int m = 0; m < kModeCount; ++m) {
        tiles.push_back(Tile(p, &results[s * kModeCount + static_cast<std::size_t>(m)].mask));
        labels.emplace_back(kModes[m].name);
      }
      const std::string path = dump + "/" + scenes[s].name + ".png";
      if (!tessera::hostkit::WritePng(path, tessera::hostkit::MakeContactSheet(tiles, labels, 2, 4),
                                      error)) {
        std::fprintf(stderr, "model_choice_bench: %s\n", error.c_str());
        return 1;
      }
    }
    std::printf("sheets in %s\n", dump.c_str());
  }
  return 0;
}

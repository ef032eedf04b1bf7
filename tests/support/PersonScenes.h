// Pictures with people marked in them, for measuring how well Find Person's networks find
// people: the photographs scripts/fetch-photos.sh fetches, each with the outlines of its people
// from a small text file (bench/model_choice_people.txt), and camera-like scenes cut and put
// together from them, whose outlines follow from the photographs'. Also what the CPU side needs
// to run a network on such a picture: its input tensor made as the input pass makes it, and
// the network's mask taken back to the picture's pixels.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/media/ImageIO.h"

namespace personscenes {

// What a pixel shows.
constexpr std::uint8_t kGround = 0;    // 1, 2, ...: the first, second ... person
constexpr std::uint8_t kIgnore = 255;  // neither: a held object, a crowd of far figures

// An opaque picture, rows top-down, RGB in 0..1, with a label per pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;           // width x height x 3
  std::vector<std::uint8_t> label;  // width x height
  int people = 0;                   // the highest person label in it

  float Aspect() const { return static_cast<float>(width) / static_cast<float>(height); }
};

// One outline of a photograph: a person's (1, 2, ...) or a part to leave out (kIgnore), as a
// polygon in the photograph's pixels.
struct Outline {
  std::uint8_t label = kGround;
  std::vector<std::array<float, 2>> points;
};

// Reads the outlines file: per line a photograph's file name, what the outline is ("person1",
// "person2", ... or "ignore") and its corners as x,y pairs; '#' starts a comment. False with
// `error` saying which line is wrong.
bool ReadOutlines(const std::string& path, std::map<std::string, std::vector<Outline>>& outlines,
                  std::string& error);

// A photograph with its outlines drawn into the labels (the parts left out first, people over
// them). False when the file cannot be read.
bool LoadPhoto(const std::string& path, const std::vector<Outline>& outlines, Picture& picture,
               std::string& error);

// The part x, y, width, height of a picture (kept inside it).
Picture Crop(const Picture& picture, int x, int y, int width, int height);
// The picture at another size: colour averaged over each new pixel's footprint, the label of
// the old pixel under its centre.
Picture Resize(const Picture& picture, int width, int height);
// `part` drawn into `picture` with its top left at x, y; its people are numbered after the
// picture's own.
void Paste(Picture& picture, const Picture& part, int x, int y);

struct Scene {
  std::string name;
  std::string what;  // what it shows, for the table
  Picture picture;
};

// The photographs in `photoDir` that the outlines file names, as they are, and the camera-like
// scenes made from them. False with `error` naming the first photograph missing or unreadable.
bool MakeScenes(const std::string& photoDir, const std::string& outlinesPath,
                std::vector<Scene>& scenes, std::string& error);
// The one scene of that name, made as MakeScenes makes it. False with `error` saying why (a
// photograph missing, or no scene of the name).
bool MakeScene(const std::string& photoDir, const std::string& outlinesPath,
               const std::string& name, Scene& scene, std::string& error);

// The picture as a host hands it over: 8 bits a channel, opaque (so premultiplied as well).
tessera::hostkit::Image ToImage(const Picture& picture);

// The network input tensor for a picture, height x width x 3 (row 0 the top), as the input
// pass makes it (NetInputReference.h) from the picture in 8 bits: the picture in the rectangle
// `rect` (x0, y0, x1, y1 in network texels), black elsewhere.
std::vector<float> NetworkInput(const Picture& picture, int netWidth, int netHeight,
                                const std::array<float, 4>& rect);

// The network's mask (netWidth x netHeight, row 0 the top) taken back to the picture's pixels:
// each pixel reads the mask where its centre falls in `rect`, filtered between texels.
std::vector<float> MaskOnPicture(const std::vector<float>& mask, int netWidth, int netHeight,
                                 const std::array<float, 4>& rect, int width, int height);

// What a mask on the picture's pixels keyed (above 0.5): per person in the picture the share of
// their pixels (in the order of their numbers; a person cut away is left out), and the share
// of the ground's pixels.
struct Found {
  std::vector<double> people;
  double ground = 0.0;
};
Found Measure(const Picture& picture, const std::vector<float>& maskOnPicture);

}  // namespace personscenes

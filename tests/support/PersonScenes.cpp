/*
 * Turns photographs and a text file of polygons into pictures with a label per pixel, and scores a
 * network's mask against those labels. Outlines are parsed first, then drawn into each photograph,
 * and the other scenes are cut, resized and pasted from the results. Each step that changes labels
 * recounts the people field, because pasting numbers newcomers from it and measuring sizes its
 * tallies by it. On the scoring side a picture becomes a network input, the mask is sampled back
 * at the picture's pixels, and the shares above one half are taken per label.
 */
#include "tests/support/PersonScenes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <utility>

#include "tests/support/NetInputReference.h"
#include "tools/media/ImageIO.h"

namespace personscenes {
namespace {

// Row-major index, widened before the multiplication so that a large picture does not overflow
// int. Nothing is checked here: a negative coordinate would wrap to a huge index, so callers clamp
// or skip first. Colour arrays use three times this index.
std::size_t At(int width, int x, int y) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x);
}

// Even-odd rule at the point (x, y).
bool Inside(const std::vector<std::array<float, 2>>& polygon, float x, float y) {
  bool inside = false;
  // j trails i by one corner and starts at the last, so the closing edge is tested without
  // repeating the first corner in the file.
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const float xi = polygon[i][0], yi = polygon[i][1];
    const float xj = polygon[j][0], yj = polygon[j][1];
    // An edge counts only when its ends lie on different sides of y, which also rules out
    // horizontal edges and so a division by zero. For the edge (10, 0) to (20, 10) and y = 5 the
    // crossing is at x = 15: a point at x = 12 toggles, one at x = 17 does not.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Tests pixel centres and overwrites whatever label was there, so the order of calls decides who
// wins where outlines overlap. Corners outside the picture are harmless, since only the picture's
// own pixels are visited.
void Draw(Picture& picture, const Outline& outline) {
  if (outline.points.size() < 3) return;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (Inside(outline.points, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f))
        picture.label[At(picture.width, x, y)] = outline.label;
}

// The highest label, not the number of different people: a crop that keeps only person 2 still
// gives 2.
int CountPeople(const Picture& picture) {
  int people = 0;
  for (std::uint8_t l : picture.label)
    if (l != kIgnore) people = std::max(people, static_cast<int>(l));
  return people;
}

// How much of the pixel [k, k + 1) lies in [a, b).
float Overlap(int k, float a, float b) {
  // For pixel 3 and the span [2.5, 3.25) this is 3.25 - 3 = 0.25. A span that misses the pixel
  // gives a negative difference, held to 0.
  return std::max(0.0f,
                  std::min(b, static_cast<float>(k + 1)) - std::max(a, static_cast<float>(k)));
}

// The picture's mean colour over [x0, x1) x [y0, y1) in its pixels, the part outside the
// picture counted black; `sum` gets the colour times the covered area.
void AreaSum(const Picture& p, float x0, float y0, float x1, float y1, float sum[3]) {
  sum[0] = sum[1] = sum[2] = 0.0f;
  const int kx0 = std::max(0, static_cast<int>(std::floor(x0)));
  // The last pixel touched: x1 = 4.0 gives 3 and x1 = 4.2 gives 4. Holding it to the picture
  // matters because rounding in the caller's x0 + sx can land just past the edge.
  const int kx1 = std::min(p.width - 1, static_cast<int>(std::ceil(x1)) - 1);
  const int ky0 = std::max(0, static_cast<int>(std::floor(y0)));
  const int ky1 = std::min(p.height - 1, static_cast<int>(std::ceil(y1)) - 1);
  for (int y = ky0; y <= ky1; ++y) {
    const float wy = Overlap(y, y0, y1);
    if (wy <= 0.0f) continue;
    for (int x = kx0; x <= kx1; ++x) {
      const float w = wy * Overlap(x, x0, x1);
      if (w <= 0.0f) continue;
      const float* c = &p.rgb[At(p.width, x, y) * 3];
      for (int k = 0; k < 3; ++k) sum[k] += w * c[k];
    }
  }
}

}  // namespace

// Outlines are appended to the map as lines are read, so after a failure the map still holds those
// from the lines before the wrong one.
bool ReadOutlines(const std::string& path, std::map<std::string, std::vector<Outline>>& outlines,
                  std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string name, what;
    // Blank and comment-only lines are skipped but still counted, so the number in an error
    // matches the file.
    if (!(words >> name)) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    Outline outline;
    if (!(words >> what)) {
      error = where + "no outline";
      return false;
    }
    if (what == "ignore") {
      outline.label = kIgnore;
    } else if (what.rfind("person", 0) == 0 && what.size() > 6) {
      // atoi gives 0 when no number follows, as in "persons", and the range check then refuses it.
      // The upper limit keeps a label within 8 bits and clear of kIgnore.
      const int n = std::atoi(what.c_str() + 6);
      if (n < 1 || n > 200) {
        error = where + "a person is numbered from 1: " + what;
        return false;
      }
      outline.label = static_cast<std::uint8_t>(n);
    } else {
      error = where + "an outline is personN or ignore, not " + what;
      return false;
    }
    std::string corner;
    while (words >> corner) {
      std::array<float, 2> point{};
      char comma = 0;
      std::istringstream pair(corner);
      // Corners are split at white space, so "12,30" is read as 12, the comma and 30, while "12,
      // 30" fails at "12,", which has no second number.
      if (!(pair >> point[0] >> comma >> point[1]) || comma != ',') {
        error = where + "a corner is x,y, not " + corner;
        return false;
      }
      outline.points.push_back(point);
    }
    if (outline.points.size() < 3) {
      error = where + "an outline has at least three corners";
      return false;
    }
    // Outlines of one photograph keep their order in the file, which is the order they are drawn
    // in within each of LoadPhoto's two passes.
    outlines[name].push_back(outline);
  }
  return true;
}

bool LoadPhoto(const std::string& path, const std::vector<Outline>& outlines, Picture& picture,
               std::string& error) {
  tessera::hostkit::Image image;
  if (!tessera::hostkit::LoadImageFile(path, image, error)) return false;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  picture.label.assign(static_cast<std::size_t>(image.width) * image.height, kGround);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int k = 0; k < 3; ++k)
        picture.rgb[At(image.width, x, y) * 3 + static_cast<std::size_t>(k)] =
            static_cast<float>(image.Pixel(x, y)[k]) / 255.0f;
  // Draw overwrites, so two passes make a pixel inside both a person and an ignored part count as
  // the person, whatever the order in the file.
  for (const Outline& o : outlines)
    if (o.label == kIgnore) Draw(picture, o);
  for (const Outline& o : outlines)
    if (o.label != kIgnore) Draw(picture, o);
  // Counted from the drawn labels, not from the outlines: a person whose outline covers no pixel
  // centre does not raise it.
  picture.people = CountPeople(picture);
  return true;
}

Picture Crop(const Picture& picture, int x, int y, int width, int height) {
  // The corner is clamped first because the room left for the size depends on it: in a picture 100
  // wide, x = 90 and width = 30 give a part 10 wide. The picture must have at least one pixel each
  // way, or the clamp limits would cross.
  x = std::clamp(x, 0, picture.width - 1);
  y = std::clamp(y, 0, picture.height - 1);
  width = std::clamp(width, 1, picture.width - x);
  height = std::clamp(height, 1, picture.height - y);
  Picture part;
  part.width = width;
  part.height = height;
  part.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  part.label.resize(static_cast<std::size_t>(width) * height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const std::size_t from = At(picture.width, x + i, y + j);
      const std::size_t to = At(width, i, j);
      part.label[to] = picture.label[from];
      for (std::size_t k = 0; k < 3; ++k) part.rgb[to * 3 + k] = picture.rgb[from * 3 + k];
    }
  // People keep their numbers from the whole picture, so there can be gaps where someone was cut
  // away.
  part.people = CountPeople(part);
  return part;
}

Picture Resize(const Picture& picture, int width, int height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  out.label.resize(static_cast<std::size_t>(width) * height);
  // Old pixels per new pixel. From 455 to 320 this is 1.421875, so new pixel 1 covers 1.421875 to
  // 2.84375: 0.578125 of old pixel 1 and 0.84375 of old pixel 2.
  const float sx = static_cast<float>(picture.width) / static_cast<float>(width);
  const float sy = static_cast<float>(picture.height) / static_cast<float>(height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const float x0 = static_cast<float>(i) * sx, y0 = static_cast<float>(j) * sy;
      float sum[3];
      AreaSum(picture, x0, y0, x0 + sx, y0 + sy, sum);
      const std::size_t to = At(width, i, j);
      // AreaSum returns colour times area, so dividing by the footprint's area gives the mean.
      for (std::size_t k = 0; k < 3; ++k) out.rgb[to * 3 + k] = sum[k] / (sx * sy);
      // Labels are names and cannot be averaged: the mean of persons 1 and 3 would be person 2.
      // The min guards against rounding past the last pixel.
      const int cx = std::min(picture.width - 1, static_cast<int>(x0 + 0.5f * sx));
      const int cy = std::min(picture.height - 1, static_cast<int>(y0 + 0.5f * sy));
      out.label[to] = picture.label[At(picture.width, cx, cy)];
    }
  out.people = CountPeople(out);
  return out;
}

void Paste(Picture& picture, const Picture& part, int x, int y) {
  // Taken before any pixel is written, and it must be up to date: with people = 1, the part's
  // person 1 becomes 2.
  const int offset = picture.people;
  for (int j = 0; j < part.height; ++j)
    for (int i = 0; i < part.width; ++i) {
      if (x + i < 0 || y + j < 0 || x + i >= picture.width || y + j >= picture.height) continue;
      const std::size_t from = At(part.width, i, j);
      const std::size_t to = At(picture.width, x + i, y + j);
      const std::uint8_t l = part.label[from];
      // Ground and ignored pixels keep their meaning and also replace the labels beneath, as the
      // part is opaque. Shifted numbers are stored in 8 bits, so they have to stay below kIgnore.
      picture.label[to] = l == kGround || l == kIgnore ? l : static_cast<std::uint8_t>(l + offset);
      for (std::size_t k = 0; k < 3; ++k) picture.rgb[to * 3 + k] = part.rgb[from * 3 + k];
    }
  picture.people = CountPeople(picture);
}

bool MakeScenes(const std::string& photoDir, const std::string& outlinesPath,
                std::vector<Scene>& scenes, std::string& error) {
  std::map<std::string, std::vector<Outline>> outlines;
  if (!ReadOutlines(outlinesPath, outlines, error)) return false;
  const char* const files[] = {"person_astronaut.png",    "person_cameraman.png",
                               "person_grace_hopper.jpg", "person_messi.jpg",
                               "person_basketball.png",   "none_building.jpg",
                               "none_rocket.jpg",         "none_objects.jpg"};
  std::map<std::string, Picture> photo;
  for (const char* file : files) {
    const std::string path = photoDir + "/" + file;
    // A photograph without a line in the outlines file gets an empty list from operator[], which
    // leaves all its pixels ground.
    if (!LoadPhoto(path, outlines[file], photo[file], error)) {
      error = path + " cannot be read (scripts/fetch-photos.sh " + photoDir +
              " fetches the photographs): " + error;
      return false;
    }
  }
  // These names must match entries of the list above, since operator[] would quietly make an empty
  // picture for another name. The references stay valid because a std::map does not move its
  // elements.
  const Picture& astronaut = photo["person_astronaut.png"];
  const Picture& cameraman = photo["person_cameraman.png"];
  const Picture& hopper = photo["person_grace_hopper.jpg"];
  const Picture& messi = photo["person_messi.jpg"];
  const Picture& basketball = photo["person_basketball.png"];
  const Picture& building = photo["none_building.jpg"];
  const Picture& rocket = photo["none_rocket.jpg"];
  const Picture& objects = photo["none_objects.jpg"];

  // Two portraits side by side in a 16:9 frame, each cut to 8:9 around the person.
  Picture twoPortraits;
  twoPortraits.width = 640;
  twoPortraits.height = 360;
  twoPortraits.rgb.assign(640u * 360u * 3u, 0.0f);
  twoPortraits.label.assign(640u * 360u, kGround);
  Paste(twoPortraits, Resize(Crop(astronaut, 28, 0, 455, 512), 320, 360), 0, 0);
  Paste(twoPortraits, Resize(Crop(hopper, 0, 0, 512, 576), 320, 360), 320, 0);
  // Two people at the waist up, side by side.
  Picture twoUpper = twoPortraits;
  // Labels and the count are both reset so that numbering starts at 1 again. The old colours can
  // stay, because the two 320 x 360 parts cover the whole frame.
  twoUpper.label.assign(twoUpper.label.size(), kGround);
  twoUpper.people = 0;
  Paste(twoUpper, Resize(Crop(cameraman, 0, 0, 455, 512), 320, 360), 0, 0);
  Paste(twoUpper, Resize(Crop(astronaut, 28, 0, 455, 512), 320, 360), 320, 0);

  // Assigned only once every photograph has loaded, so a failure leaves the caller's list as it
  // was.
  scenes = {
      {"astronaut", "head and upper body, 1:1", astronaut},
      {"cameraman", "upper body at a camera, 1:1", cameraman},
      {"hopper", "head and shoulders, 0.85:1", hopper},
      {"messi", "full body, kicking, 1.6:1", messi},
      {"basketball", "two people indoors, 4:3", basketball},
      {"building", "nobody: a building, 1.45:1", building},
      {"rocket", "nobody: a rocket, 1.5:1", rocket},
      {"objects", "nobody: objects, 4:3", objects},
      {"two_portraits_16x9", "two portraits side by side, 16:9", twoPortraits},
      {"basketball_16x9", "two people indoors, 16:9", Crop(basketball, 0, 40, 640, 360)},
      {"messi_16x9", "full body, 16:9", Crop(messi, 0, 34, 548, 308)},
      {"standing_9x16", "full body standing, 9:16", Crop(basketball, 0, 0, 270, 480)},
      {"astronaut_16x9", "head and shoulders, 16:9", Crop(astronaut, 0, 0, 512, 288)},
      {"cameraman_16x9", "upper body, 16:9", Crop(cameraman, 0, 40, 512, 288)},
      {"two_upper_16x9", "two people at the waist up, 16:9", twoUpper},
      {"hopper_9x16", "head and shoulders, 9:16", Crop(hopper, 88, 0, 337, 600)},
      {"astronaut_9x16", "head and upper body, 9:16", Crop(astronaut, 112, 0, 288, 512)},
      {"cameraman_9x16", "upper body at a camera, 9:16", Crop(cameraman, 0, 0, 288, 512)},
      {"turned_9x16", "upper body turned away, 9:16", Crop(basketball, 370, 0, 270, 480)},
      {"building_16x9", "nobody: a building, 16:9", Crop(building, 0, 56, 868, 488)},
      {"rocket_16x9", "nobody: a rocket, 16:9", Crop(rocket, 0, 33, 640, 360)},
      {"wall_9x16", "nobody: a wall and a door, 9:16", Crop(basketball, 185, 18, 250, 444)},
  };
  return true;
}

tessera::hostkit::Image ToImage(const Picture& picture) {
  tessera::hostkit::Image image(picture.width, picture.height);
  for (std::size_t k = 0; k < picture.label.size(); ++k) {
    // Clamped before rounding so the cast cannot wrap; 0.5 becomes 127.5 and rounds to 128.
    for (std::size_t c = 0; c < 3; ++c)
      image.rgba[k * 4 + c] = static_cast<std::uint8_t>(
          std::lround(std::clamp(picture.rgb[k * 3 + c], 0.0f, 1.0f) * 255.0f));
    image.rgba[k * 4 + 3] = 255;
  }
  return image;
}

std::vector<float> NetworkInput(const Picture& picture, int netWidth, int netHeight,
                                const std::array<float, 4>& rect) {
  // Going through 8 bits rounds the fractional colours that Resize makes. With alpha at 255, the
  // reference's division by alpha gives back the plain colour.
  return netref::NetInputReference(ToImage(picture), netWidth, netHeight,
                                   {rect[0], rect[1], rect[2], rect[3]});
}

std::vector<float> MaskOnPicture(const std::vector<float>& mask, int netWidth, int netHeight,
                                 const std::array<float, 4>& rect, int width, int height) {
  std::vector<float> out(static_cast<std::size_t>(width) * height);
  // Repeats the edge texel for reads beyond the mask. The limit is the mask's edge, not the
  // rectangle's, so a pixel at the rectangle's border can blend in a texel just outside it.
  const auto texel = [&](int x, int y) {
    return mask[At(netWidth, std::clamp(x, 0, netWidth - 1), std::clamp(y, 0, netHeight - 1))];
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Texel i has its centre at i + 0.5, hence the half taken off. With a rectangle from 0 to
      // 256 and a width of 640, pixel 0 gives 0.2 - 0.5 = -0.3.
      const float u =
          rect[0] +
          (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * (rect[2] - rect[0]) - 0.5f;
      const float v =
          rect[1] +
          (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * (rect[3] - rect[1]) - 0.5f;
      // floor rather than a plain cast, which rounds towards zero: -0.3 must give texel -1 and
      // fraction 0.7, not texel 0 and fraction -0.3.
      const int x0 = static_cast<int>(std::floor(u));
      const int y0 = static_cast<int>(std::floor(v));
      const float fx = u - static_cast<float>(x0);
      const float fy = v - static_cast<float>(y0);
      const float top = texel(x0, y0) + fx * (texel(x0 + 1, y0) - texel(x0, y0));
      const float bottom = texel(x0, y0 + 1) + fx * (texel(x0 + 1, y0 + 1) - texel(x0, y0 + 1));
      out[At(width, x, y)] = top + fy * (bottom - top);
    }
  return out;
}

Found Measure(const Picture& picture, const std::vector<float>& maskOnPicture) {
  // Slot 0 is the ground and slot p is person p, so the picture's people field must be its highest
  // label. The mask needs a value for each of the picture's pixels.
  std::vector<double> keyed(static_cast<std::size_t>(picture.people) + 1, 0.0);
  std::vector<double> area(keyed.size(), 0.0);
  for (std::size_t k = 0; k < picture.label.size(); ++k) {
    const std::uint8_t l = picture.label[k];
    // Has to come before the tallies, which have no slot meant for kIgnore.
    if (l == kIgnore) continue;
    area[l] += 1.0;
    if (maskOnPicture[k] > 0.5f) keyed[l] += 1.0;
  }
  Found found;
  found.ground = area[0] > 0.0 ? keyed[0] / area[0] : 0.0;
  // People without pixels are skipped, so positions are not labels: with only persons 1 and 3
  // present, the second entry is person 3. A person with 150 of 200 pixels keyed gives 0.75.
  for (std::size_t p = 1; p < keyed.size(); ++p)
    if (area[p] > 0.0) found.people.push_back(keyed[p] / area[p]);
  return found;
}

bool MakeScene(const std::string& photoDir, const std::string& outlinesPath,
               const std::string& name, Scene& scene, std::string& error) {
  std::vector<Scene> scenes;
  // Builds every scene to return one, so any unreadable photograph fails the call, even one the
  // wanted scene does not use.
  if (!MakeScenes(photoDir, outlinesPath, scenes, error)) return false;
  for (Scene& made : scenes)
    if (made.name == name) {
      // Moved out, as the rest of the list is dropped anyway. When no name matches, the caller's
      // scene is left untouched.
      scene = std::move(made);
      return true;
    }
  error = "no scene named " + name;
  return false;
}

}  // namespace personscenes

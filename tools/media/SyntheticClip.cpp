// Draws the walking figure from a handful of capsules and ellipses in figure space (units of
// figure height, y up), shaded per material, composited back to front with anti-aliased edges.
#include "tools/media/SyntheticClip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tessera::hostkit {
namespace {

// Renders one frame of a walking figure from nothing but the size and the time, keeping no state
// between calls. RenderSyntheticClip turns the time into a position and a facing, BuildPose turns
// the same time into a back-to-front list of shapes already in pixels, and Bounds gives each shape
// its box inside the frame. For each pixel, SignedDistance yields coverage and depth,
// MaterialColour the colour, and the result is blended over what lies behind. Bounds must run
// before the pixel loop, because AddLimb and AddEllipse leave the boxes at zero.
constexpr float kPi = 3.14159265358979f;

struct Vec2 {
  float x, y;
};

Vec2 operator+(Vec2 a, Vec2 b) {
  return {a.x + b.x, a.y + b.y};
}
Vec2 operator-(Vec2 a, Vec2 b) {
  return {a.x - b.x, a.y - b.y};
}
Vec2 operator*(Vec2 a, float s) {
  return {a.x * s, a.y * s};
}
float Dot(Vec2 a, Vec2 b) {
  return a.x * b.x + a.y * b.y;
}

enum class Material { kSkin, kShirt, kPants, kShoe, kHead, kEye };

// A segment with a radius that may change along it (a tapered capsule), or an ellipse when
// `ellipse` is set (centre a, radii rx/ry).
struct Shape {
  // A limb runs from a to b with radii ra and rb; an ellipse has its centre in both and zero for
  // ra and rb.
  Vec2 a, b;  // pixels
  float ra, rb;
  bool ellipse;
  float rx, ry;
  Material material;
  float shade;  // limbs on the far side are darker
  // Inclusive box, clipped to the frame. A shape wholly outside ends up with a minimum above its
  // maximum, so no pixel passes the box test.
  int minX, minY, maxX, maxY;
};

// Where figure space lands in the frame.
struct Placement {
  float originX, groundY, unit, facing;
  // Figure y grows upwards and pixel y downwards, hence the subtraction. A facing of -1 mirrors x
  // about originX, so poses are built for one direction only: with originX 100, unit 400 and
  // facing -1, x = 0.05 lands at pixel 80.
  Vec2 ToPixels(Vec2 p) const { return {originX + facing * p.x * unit, groundY - p.y * unit}; }
};

float Clamp01(float v) {
  return std::min(1.0f, std::max(0.0f, v));
}

// Mixes a cell's coordinates into a repeatable value, so equal cells get equal grain in every
// frame. The unsigned casts make negative cells and overflow wrap in a defined way.
uint32_t Hash(int32_t x, int32_t y) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// Negative inside, zero on the outline, positive outside, in pixels. The ellipse branch is exact
// only for circles and comes out short along the longer axis: with rx 10 and ry 20, a point 5
// pixels beyond the top gives (25/20 - 1) * 10 = 2.5.
float SignedDistance(const Shape& s, Vec2 p) {
  if (s.ellipse) {
    const float qx = (p.x - s.a.x) / s.rx;
    const float qy = (p.y - s.a.y) / s.ry;
    return (std::sqrt(qx * qx + qy * qy) - 1.0f) * std::min(s.rx, s.ry);
  }
  const Vec2 ab = s.b - s.a;
  // The floor prevents 0/0 when both ends coincide, as for the hands; t is then 0 and the shape is
  // a disc of radius ra.
  const float length2 = std::max(Dot(ab, ab), 1e-6f);
  const float t = Clamp01(Dot(p - s.a, ab) / length2);
  const Vec2 closest = s.a + ab * t;
  const Vec2 d = p - closest;
  return std::sqrt(Dot(d, d)) - (s.ra + (s.rb - s.ra) * t);
}

// The pad has to cover the soft rim outside the outline, or edges would be cut off square.
// Coverage ends at a distance of half the edge width; passing the whole width also leaves room for
// the ellipse's shortened distances.
void Bounds(Shape& s, float pad, int width, int height) {
  float minX, maxX, minY, maxY;
  if (s.ellipse) {
    minX = s.a.x - s.rx;
    maxX = s.a.x + s.rx;
    minY = s.a.y - s.ry;
    maxY = s.a.y + s.ry;
  } else {
    const float r = std::max(s.ra, s.rb);
    minX = std::min(s.a.x, s.b.x) - r;
    maxX = std::max(s.a.x, s.b.x) + r;
    minY = std::min(s.a.y, s.b.y) - r;
    maxY = std::max(s.a.y, s.b.y) + r;
  }
  s.minX = std::max(0, static_cast<int>(std::floor(minX - pad)));
  s.minY = std::max(0, static_cast<int>(std::floor(minY - pad)));
  s.maxX = std::min(width - 1, static_cast<int>(std::ceil(maxX + pad)));
  s.maxY = std::min(height - 1, static_cast<int>(std::ceil(maxY + pad)));
}

struct Pose {
  std::vector<Shape> shapes;  // back to front
};

void AddLimb(Pose& pose, const Placement& at, Vec2 a, Vec2 b, float ra, float rb, Material m,
             float shade) {
  pose.shapes.push_back(Shape{at.ToPixels(a), at.ToPixels(b), ra * at.unit, rb * at.unit, false,
                              0.0f, 0.0f, m, shade, 0, 0, 0, 0});
}

void AddEllipse(Pose& pose, const Placement& at, Vec2 centre, float rx, float ry, Material m) {
  pose.shapes.push_back(Shape{at.ToPixels(centre), at.ToPixels(centre), 0.0f, 0.0f, true,
                              rx * at.unit, ry * at.unit, m, 1.0f, 0, 0, 0, 0});
}

// Angle 0 points straight down, (0, -1), and positive angles swing forward, towards +x.
Vec2 Direction(float angle) {
  return {std::sin(angle), -std::cos(angle)};
}

// The walk: legs give the hip height (the lower foot touches the ground, which makes the
// bounce), arms swing against the legs of their own side.
Pose BuildPose(const Placement& at, double seconds) {
  // A full cycle of two steps takes 1/0.9, about 1.11 seconds. The remainder is taken in double
  // before narrowing, so late times don't lose precision.
  const float phase = static_cast<float>(std::fmod(seconds * 0.9, 1.0)) * 2.0f * kPi;
  const float thigh = 0.25f;
  const float shin = 0.24f;
  const float footLift = 0.028f;

  struct Leg {
    Vec2 hip, knee, ankle, toe;
  } legs[2];
  float hipHeight = 0.0f;
  float thighAngle[2], shinAngle[2];
  for (int k = 0; k < 2; ++k) {
    const float p = phase + static_cast<float>(k) * kPi;
    // The cosine is positive while the thigh moves forward, so the knee folds only then. At p = 0
    // the shin trails the thigh by 0.70 radians; at p = pi/2 by just 0.08.
    const float swing = std::max(0.0f, std::cos(p));
    thighAngle[k] = 0.42f * std::sin(p);
    shinAngle[k] = thighAngle[k] - (0.08f + 0.62f * swing * swing);
    // The leg that reaches further down carries the body. At phase pi/2 leg 0 reaches 0.228 +
    // 0.226, about 0.455, and leg 1 about 0.439, so the hip takes 0.455 and the other foot hangs
    // clear.
    hipHeight =
        std::max(hipHeight, thigh * std::cos(thighAngle[k]) + shin * std::cos(shinAngle[k]));
  }
  // The reach above ends at the ankle; this adds roughly the shoe's radius so that the sole meets
  // the ground.
  hipHeight += footLift;
  for (int k = 0; k < 2; ++k) {
    Leg& leg = legs[k];
    leg.hip = {k == 0 ? 0.012f : -0.012f, hipHeight};
    leg.knee = leg.hip + Direction(thighAngle[k]) * thigh;
    leg.ankle = leg.knee + Direction(shinAngle[k]) * shin;
    // The toe dips, by up to 0.5 radians, only while the thigh points backwards.
    const float toeTilt = 0.5f * std::max(0.0f, -std::sin(phase + static_cast<float>(k) * kPi));
    leg.toe = leg.ankle + Vec2{std::cos(toeTilt), -std::sin(toeTilt)} * 0.075f;
  }

  const Vec2 shoulder{0.03f, hipHeight + 0.255f};
  struct Arm {
    Vec2 shoulder, elbow, hand;
  } arms[2];
  for (int k = 0; k < 2; ++k) {
    const float swing = -0.5f * std::sin(phase + static_cast<float>(k) * kPi);
    // The bend stays positive, so the forearm always points further forward than the upper arm. At
    // swing 0.5 it is 0.22 + 0.45 * sin(0.7), about 0.51.
    const float bend = 0.22f + 0.45f * std::max(0.0f, std::sin(swing + 0.2f));
    Arm& arm = arms[k];
    arm.shoulder = shoulder + Vec2{k == 0 ? 0.01f : -0.01f, 0.0f};
    arm.elbow = arm.shoulder + Direction(swing) * 0.16f;
    arm.hand = arm.elbow + Direction(swing + bend) * 0.15f;
  }

  Pose pose;
  const float far = 0.7f;
  // Far arm and leg first, then body, near leg, head and near arm.
  AddLimb(pose, at, arms[1].shoulder, arms[1].elbow, 0.034f, 0.03f, Material::kShirt, far);
  AddLimb(pose, at, arms[1].elbow, arms[1].hand, 0.026f, 0.022f, Material::kSkin, far);
  AddLimb(pose, at, arms[1].hand, arms[1].hand, 0.03f, 0.03f, Material::kSkin, far);
  AddLimb(pose, at, legs[1].hip, legs[1].knee, 0.056f, 0.045f, Material::kPants, far);
  AddLimb(pose, at, legs[1].knee, legs[1].ankle, 0.045f, 0.034f, Material::kPants, far);
  AddLimb(pose, at, legs[1].ankle, legs[1].toe, 0.03f, 0.024f, Material::kShoe, far);
  AddLimb(pose, at, Vec2{0.0f, hipHeight - 0.01f}, Vec2{0.005f, hipHeight + 0.06f}, 0.074f, 0.076f,
          Material::kPants, 1.0f);
  AddLimb(pose, at, Vec2{0.01f, hipHeight + 0.09f}, Vec2{0.03f, hipHeight + 0.24f}, 0.074f, 0.088f,
          Material::kShirt, 1.0f);
  AddLimb(pose, at, legs[0].hip, legs[0].knee, 0.056f, 0.045f, Material::kPants, 1.0f);
  AddLimb(pose, at, legs[0].knee, legs[0].ankle, 0.045f, 0.034f, Material::kPants, 1.0f);
  AddLimb(pose, at, legs[0].ankle, legs[0].toe, 0.03f, 0.024f, Material::kShoe, 1.0f);
  AddLimb(pose, at, Vec2{0.035f, hipHeight + 0.29f}, Vec2{0.045f, hipHeight + 0.35f}, 0.03f, 0.027f,
          Material::kSkin, 1.0f);
  const Vec2 head{0.055f, hipHeight + 0.415f};
  AddEllipse(pose, at, head, 0.062f, 0.076f, Material::kHead);
  // Must follow the head to be painted over it; the +x offset puts it on the side the figure
  // faces.
  AddEllipse(pose, at, head + Vec2{0.038f, 0.012f}, 0.008f, 0.01f, Material::kEye);
  AddLimb(pose, at, arms[0].shoulder, arms[0].elbow, 0.034f, 0.03f, Material::kShirt, 1.0f);
  AddLimb(pose, at, arms[0].elbow, arms[0].hand, 0.026f, 0.022f, Material::kSkin, 1.0f);
  AddLimb(pose, at, arms[0].hand, arms[0].hand, 0.03f, 0.03f, Material::kSkin, 1.0f);
  return pose;
}

// Colour of a material at a point given in figure units (local), 0..255 straight.
void MaterialColour(const Shape& shape, Vec2 local, float depth, const Placement& at,
                    float colour[3]) {
  // depth: how far inside the shape, 0 at the edge and 1 on the spine; gives a rounded look.
  const float light = shape.shade * (0.68f + 0.32f * depth);
  float base[3] = {0.0f, 0.0f, 0.0f};
  // Cells are two pixels wide and measured from the figure's origin, so the grain travels with the
  // figure instead of staying fixed to the frame.
  const int grainX = static_cast<int>(std::floor(local.x * at.unit * 0.5f));
  const int grainY = static_cast<int>(std::floor(local.y * at.unit * 0.5f));
  const float grain = static_cast<float>(Hash(grainX, grainY) & 255u) / 255.0f - 0.5f;
  switch (shape.material) {
    case Material::kSkin:
      base[0] = 228.0f;
      base[1] = 172.0f;
      base[2] = 134.0f;
      break;
    case Material::kShirt: {
      // Warm red at the shoulders turning plum at the waist, with light horizontal stripes.
      const float up = Clamp01((local.y - 0.55f) / 0.3f);
      base[0] = 170.0f + 50.0f * up;
      base[1] = 44.0f + 30.0f * up;
      base[2] = 92.0f - 36.0f * up;
      // Stripes repeat every 1/28 of the figure height and fill 28% of it. At y = 0.70 the product
      // is 19.6, leaving 0.6 and no stripe; at 0.715 it is 20.02, which falls in one.
      const float stripe = std::fmod(std::fabs(local.y) * 28.0f, 1.0f);
      if (stripe < 0.28f) {
        base[0] += 30.0f;
        base[1] += 60.0f;
        base[2] += 50.0f;
      }
      break;
    }
    case Material::kPants:
      base[0] = 50.0f + 18.0f * grain;
      base[1] = 80.0f + 18.0f * grain;
      base[2] = 140.0f + 22.0f * grain;
      break;
    case Material::kShoe:
      base[0] = 40.0f;
      base[1] = 33.0f;
      base[2] = 30.0f;
      break;
    case Material::kHead: {
      // Hair over the top and the back of the head, skin on the face.
      const Vec2 c{(shape.a.x - at.originX) / (at.facing * at.unit),
                   (at.groundY - shape.a.y) / at.unit};
      // Both points have the facing divided out, so +x is towards the face in either walking
      // direction. At the head's centre d is (0, 0) and neither hair test holds, which gives skin.
      const Vec2 d = local - c;
      // The hairline runs from the brow (front) down to the nape (back).
      const bool top = d.y > 0.022f - 0.3f * d.x;
      const bool back = d.x < -0.03f && d.y > -0.055f - 0.6f * (d.x + 0.03f);
      const bool hair = top || back;
      if (hair) {
        base[0] = 62.0f + 14.0f * grain;
        base[1] = 40.0f + 10.0f * grain;
        base[2] = 28.0f + 8.0f * grain;
      } else {
        base[0] = 230.0f;
        base[1] = 176.0f;
        base[2] = 140.0f;
      }
      break;
    }
    case Material::kEye:
      base[0] = 30.0f;
      base[1] = 24.0f;
      base[2] = 24.0f;
      break;
  }
  for (int c = 0; c < 3; ++c) colour[c] = std::min(255.0f, base[c] * light);
}

}  // namespace

void RenderSyntheticClip(int width, int height, double seconds, Image& frame) {
  if (frame.width != width || frame.height != height) frame = Image(width, height);
  // A frame of matching size is reused and may still hold earlier pixels, and the loop below
  // writes only where the figure is.
  std::fill(frame.rgba.begin(), frame.rgba.end(), uint8_t{0});
  // Leaves before unit becomes zero, since it is a divisor further down.
  if (width <= 0 || height <= 0) return;

  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // The width limit matters in narrow frames: 1920x1080 gives 864 from the height. It also holds
  // the two margins to 0.44 * 1.6 = 0.704 of the width, so there is room left to walk.
  const float unit = std::min(0.8f * h, 1.6f * w);  // figure height in pixels
  const float margin = 0.22f * unit;
  const float travel = std::max(0.0f, w - 2.0f * margin);
  const double speed = 0.55 * static_cast<double>(unit);  // pixels per second
  double along = 0.0;
  float facing = 1.0f;
  if (travel > 0.0f) {
    const double lap = 2.0 * static_cast<double>(travel);
    // A lap is the way out and back. With travel 1000, a remainder of 1300 becomes 2000 - 1300 =
    // 700, facing left. fmod keeps the sign of its input, so negative times are lifted by one lap.
    along = std::fmod(seconds * speed, lap);
    if (along < 0.0) along += lap;
    if (along > static_cast<double>(travel)) {
      along = lap - along;
      facing = -1.0f;
    }
  }
  const Placement at{margin + static_cast<float>(along), 0.93f * h, unit, facing};

  Pose pose = BuildPose(at, seconds);
  const float edge = std::max(1.0f, unit / 420.0f);  // anti-aliasing width in pixels
  // Starts as an empty box and grows to the union of the clipped ones, so the loops stay inside
  // the frame.
  int minX = width, minY = height, maxX = -1, maxY = -1;
  for (Shape& shape : pose.shapes) {
    Bounds(shape, edge, width, height);
    minX = std::min(minX, shape.minX);
    minY = std::min(minY, shape.minY);
    maxX = std::max(maxX, shape.maxX);
    maxY = std::max(maxY, shape.maxY);
  }

  for (int y = minY; y <= maxY; ++y) {
    for (int x = minX; x <= maxX; ++x) {
      const Vec2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      float premul[3] = {0.0f, 0.0f, 0.0f};
      float alpha = 0.0f;
      for (const Shape& shape : pose.shapes) {
        if (x < shape.minX || x > shape.maxX || y < shape.minY || y > shape.maxY) continue;
        const float d = SignedDistance(shape, p);
        // The edge is centred on the outline: with a width of 2, distances -1, 0 and 1 give
        // coverage 1, 0.5 and 0.
        const float coverage = Clamp01(0.5f - d / edge);
        if (coverage <= 0.0f) continue;
        const float radius =
            shape.ellipse ? std::min(shape.rx, shape.ry) : 0.5f * (shape.ra + shape.rb);
        const float depth = Clamp01(-d / std::max(radius, 1.0f));
        // Undoes ToPixels, so patterns are looked up in figure units.
        const Vec2 local{(p.x - at.originX) / (at.facing * unit), (at.groundY - p.y) / unit};
        float colour[3];
        MaterialColour(shape, local, depth, at, colour);
        // Source-over blending with a straight colour on top of a premultiplied sum: 200 at
        // coverage 0.5 over 100 gives 150. It relies on the back-to-front order.
        for (int c = 0; c < 3; ++c)
          premul[c] = colour[c] * coverage + premul[c] * (1.0f - coverage);
        alpha = coverage + alpha * (1.0f - coverage);
      }
      if (alpha <= 0.0f) continue;
      uint8_t* out = frame.Pixel(x, y);
      const float a = std::min(255.0f, alpha * 255.0f + 0.5f);
      out[3] = static_cast<uint8_t>(a);
      for (int c = 0; c < 3; ++c) {
        // Capping at the stored alpha keeps the pixel validly premultiplied after rounding, so
        // alpha has to be written first.
        out[c] = static_cast<uint8_t>(std::min(static_cast<float>(out[3]), premul[c] + 0.5f));
      }
    }
  }
}

}  // namespace tessera::hostkit

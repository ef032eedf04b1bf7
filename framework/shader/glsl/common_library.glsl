
uniform vec2 maxUV;          // corner of the visible picture inside the input texture
// Shared effect library: the uniforms that carry the analysis fields, plus input access, masks,
// noise, colour helpers, relief lighting and the premultiplied-alpha output rules.
uniform float beatClock;     // host bars elapsed, bar phase as the fraction
uniform sampler2D maskField; // r mask, g small blur, b large blur, a luma
uniform sampler2D personMask; // the segmentation network's foreground probability, row 0 the top
uniform float personMaskOn;   // 1 when personMask holds this frame's mask
uniform vec2 fieldTexel;     // one mask-field texel in uv
uniform sampler2D motionField; // r motion history, g raw motion, b luma
uniform sampler2D physField;   // rg body velocity (uv/s), ba spring displacement (uv)
uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;
uniform sampler2D echoTex0;
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;
uniform int echoCount;
uniform sampler2D preTex;
uniform vec2 preTexel;

#define PI 3.14159265359
#define TAU 6.28318530718

// ---- Field and memory access (p is uv, clamped so the edge repeats) ----
// Every texture here has one level, so reads name level 0 and the renderer need not work
// out which level a read falls on (from the coordinate's derivatives, also inside branches
// and loops).

vec4 motionAt(vec2 p) { return textureLod(motionField, clamp(p, 0.0, 1.0), 0.0); }
vec2 bodyVel(vec2 p) { return textureLod(physField, clamp(p, 0.0, 1.0), 0.0).rg; }
vec2 inertiaD(vec2 p) { return textureLod(physField, clamp(p, 0.0, 1.0), 0.0).ba; }

vec4 echoAt(int i, vec2 p) {
  vec2 q = clamp(p, 0.0, 1.0);
  if (i == 0) return textureLod(echoTex0, q, 0.0);
  if (i == 1) return textureLod(echoTex1, q, 0.0);
  if (i == 2) return textureLod(echoTex2, q, 0.0);
  return textureLod(echoTex3, q, 0.0);
}

vec4 stateAt(vec2 p) { return textureLod(stateTex, clamp(p, 0.0, 1.0), 0.0); }
vec4 preAt(vec2 p) { return textureLod(preTex, clamp(p, 0.0, 1.0), 0.0); }

// Unfiltered texel under p, so per-cell data written by a pass reads back exactly.
vec4 cellFetch(sampler2D tex, vec2 p) {
  ivec2 size = textureSize(tex, 0);
  ivec2 t = clamp(ivec2(p * vec2(size)), ivec2(0), size - 1);
  return texelFetch(tex, t, 0);
}
vec4 stateCell(vec2 p) { return cellFetch(stateTex, p); }
vec4 preCell(vec2 p) { return cellFetch(preTex, p); }

// ---- Coordinates: P space is uv with x stretched by the aspect ratio ----

float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }  // one pixel in P units
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }

// Counter-clockwise rotation: columns (cos, sin) and (-sin, cos).
mat2 rot2(float a) {
  float c = cos(a);
  float s = sin(a);
  return mat2(c, s, -s, c);
}

// ---- Hashes (sine-free, results in 0..1) ----
// Each hash ends in the fraction of a product of up to some ten thousands, which keeps that
// product's last bits. A driver may fuse a multiply and an add, or sum a dot() in an order of
// its own, and either changes those bits: llvmpipe fuses where zink does not, and on integer
// lattice corners about one in four thousand landed on the other side of the wrap (0.999
// against 0.001), which moved the lumps of the 3D outline tube by up to 49/255 there. So the
// hashes are `precise` (no fusing, no reordering) with their dot products written out, and
// give the same bits on every driver, the CPU's float evaluation of the same lines included.

float hash11(float p) {
  precise float q = fract(p * 0.1031);
  q *= q + 33.33;
  q *= q + q;
  return fract(q);
}

float hash21(vec2 p) {
  precise vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
  q += q.x * (q.y + 33.33) + q.y * (q.z + 33.33) + q.z * (q.x + 33.33);
  precise float h = (q.x + q.y) * q.z;
  return fract(h);
}

vec2 hash22(vec2 p) {
  precise vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
  q += q.x * (q.y + 33.33) + q.y * (q.z + 33.33) + q.z * (q.x + 33.33);
  precise vec2 h = (q.xx + q.yz) * q.zy;
  return fract(h);
}

vec3 hash32(vec2 p) {
  precise vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
  q += q.x * (q.y + 33.33) + q.y * (q.x + 33.33) + q.z * (q.z + 33.33);
  precise vec3 h = (q.xxy + q.yzz) * q.zyx;
  return fract(h);
}

// ---- Noise ----

// Value noise: bilinear blend of corner hashes with a smooth (3f^2 - 2f^3) weight. Range 0..1.
float vnoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash21(i);
  float b = hash21(i + vec2(1.0, 0.0));
  float c = hash21(i + vec2(0.0, 1.0));
  float d = hash21(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

vec3 mod289(vec3 x) { return x - floor(x / 289.0) * 289.0; }
vec4 mod289(vec4 x) { return x - floor(x / 289.0) * 289.0; }
vec4 perm(vec4 x) { return mod289((x * 34.0 + 1.0) * x); }

// 3D simplex noise, permutation-polynomial form. Range about -1..1.
float snoise(vec3 v) {
  // Skew into the simplex lattice and find the cell origin.
  vec3 i = floor(v + dot(v, vec3(1.0 / 3.0)));
  vec3 x0 = v - i + dot(i, vec3(1.0 / 6.0));

  // Which of the six simplices of the cube holds x0: order of its components.
  vec3 g = step(x0.yzx, x0.xyz);
  vec3 l = 1.0 - g;
  vec3 i1 = min(g, l.zxy);
  vec3 i2 = max(g, l.zxy);
  vec3 x1 = x0 - i1 + 1.0 / 6.0;
  vec3 x2 = x0 - i2 + 1.0 / 3.0;
  vec3 x3 = x0 - 0.5;

  // Hash the four corners.
  i = mod289(i);
  vec4 p = perm(perm(perm(i.z + vec4(0.0, i1.z, i2.z, 1.0)) + i.y + vec4(0.0, i1.y, i2.y, 1.0)) +
                i.x + vec4(0.0, i1.x, i2.x, 1.0));

  // Gradients from a 7x7 grid folded onto an octahedron.
  float n = 0.142857142857;  // 1/7
  vec3 ns = n * vec3(2.0, 0.5, 1.0) - vec3(0.0, 1.0, 0.0);
  vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
  vec4 gx_ = floor(j * ns.z);
  vec4 gy_ = floor(j - 7.0 * gx_);
  vec4 x = gx_ * ns.x + ns.y;
  vec4 y = gy_ * ns.x + ns.y;
  vec4 h = 1.0 - abs(x) - abs(y);
  vec4 b0 = vec4(x.x, x.y, y.x, y.y);
  vec4 b1 = vec4(x.z, x.w, y.z, y.w);
  vec4 s0 = floor(b0) * 2.0 + 1.0;
  vec4 s1 = floor(b1) * 2.0 + 1.0;
  vec4 sh = -step(h, vec4(0.0));
  vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
  vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
  vec3 g0 = vec3(a0.x, a0.y, h.x);
  vec3 g1 = vec3(a0.z, a0.w, h.y);
  vec3 g2 = vec3(a1.x, a1.y, h.z);
  vec3 g3 = vec3(a1.z, a1.w, h.w);

  // Approximate 1/sqrt(|g|^2) (Taylor expansion around the typical length).
  vec4 norm = 1.79284291400159 -
              0.85373472095314 * vec4(dot(g0, g0), dot(g1, g1), dot(g2, g2), dot(g3, g3));
  g0 *= norm.x;
  g1 *= norm.y;
  g2 *= norm.z;
  g3 *= norm.w;

  // Radial falloff of each corner's contribution.
  vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
  m = m * m;
  return 42.0 * dot(m * m, vec4(dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3)));
}

// Five octaves of value noise, rotated between octaves; divided by the amplitude sum so 0..1.
float fbm2(vec2 p) {
  mat2 r = rot2(0.5);
  float sum = 0.0;
  float amp = 0.5;
  for (int o = 0; o < 5; ++o) {
    sum += amp * vnoise(p);
    p = r * p * 2.03 + 11.7;
    amp *= 0.5;
  }
  return sum / 0.96875;
}

// Four octaves of simplex noise, remapped to centre on 0.5.
float fbm3(vec3 v) {
  float sum = 0.0;
  float amp = 0.5;
  for (int o = 0; o < 4; ++o) {
    sum += amp * snoise(v);
    v = v * 2.02 + vec3(5.1, 1.7, 9.3);
    amp *= 0.5;
  }
  return 0.5 + 0.5 * sum / 0.9375;
}

// ---- Colour ----

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Four-stop ramp over t in 0..1.
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d) {
  t = clamp(t, 0.0, 1.0) * 3.0;
  if (t < 1.0) return mix(a, b, t);
  if (t < 2.0) return mix(b, c, t - 1.0);
  return mix(c, d, t - 2.0);
}

// Colour from a 0xRRGGBB integer.
vec3 hex(int h) {
  return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
}

// ---- Input access ----

// The input at its full size (level 0), as the analysis passes read it too.
vec4 srcRawPM(vec2 p) { return textureLod(inputTexture, clamp(p, 0.0, 1.0) * maxUV, 0.0); }

// The network's mask at p, stretched from its own size; 0 without one this frame.
float personAt(vec2 p) {
  if (personMaskOn < 0.5) return 0.0;
  vec2 q = clamp(p, 0.0, 1.0);
  return textureLod(personMask, vec2(q.x, 1.0 - q.y), 0.0).r;
}

// Mask_Source as the library reads it: 0 alpha, 1 luma key, 2 the network (the alpha stands
// in while the network has no mask).
int maskSource() {
  int source = int(floor(Mask_Source + 0.5));
  return source == 2 && personMaskOn < 0.5 ? 0 : source;
}

// The luma key of a colour as read (premultiplied): 0 on transparent pixels.
float lumaKeyOf(vec4 c) {
  vec3 straight = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
  // The key's soft edge is 0.08 wide around it; far outside 0..1 its two ends would round
  // to the same float, where smoothstep is undefined.
  float lumaKey = clamp(Luma_Key, 0.0, 1.0);
  float key = smoothstep(lumaKey - 0.04, lumaKey + 0.04, luma(straight));
  return c.a < 1e-4 ? 0.0 : key;
}

// What Cut_Out keeps of the input colour c read at p: the mask source's own share, on top of
// the alpha c already carries (so the alpha source keeps all of it).
float cutOutKeep(vec4 c, vec2 p) {
  if (Scope < 0.5) return 1.0;
  int source = maskSource();
  if (source == 1) return lumaKeyOf(c);
  if (source == 2) return personAt(p);
  return 1.0;
}

// The input as the effect sees it: keyed by its own mask when Cut_Out is on.
vec4 srcPM(vec2 p) {
  vec4 c = srcRawPM(p);
  return Cut_Out > 0.5 ? c * cutOutKeep(c, p) : c;
}

vec3 srcRGB(vec2 p) {
  vec4 c = srcPM(p);
  return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}

// ---- Person mask ----

// The mask of an input colour c as srcPM read it at p, following Scope (0 = whole frame) and
// Mask_Source; for a caller that has read the input at that point already. With Cut_Out the
// colour is keyed already, and its alpha is the mask.
float maskOf(vec4 c, vec2 p) {
  if (Scope < 0.5) return 1.0;
  if (Cut_Out > 0.5) return c.a;
  int source = maskSource();
  if (source == 1) return lumaKeyOf(c);
  if (source == 2) return c.a * personAt(p);
  return c.a;
}

// Full-resolution mask at p, as maskOf; the whole frame needs no read of the input.
float maskAt(vec2 p) {
  if (Scope < 0.5) return 1.0;
  return maskOf(srcPM(p), p);
}

vec4 field(vec2 p) { return textureLod(maskField, clamp(p, 0.0, 1.0), 0.0); }

// Gradient of one mask-field channel (0 r .. 3 a) in uv units; on the mask channels it
// points towards the inside of the person.
vec2 fieldGrad(vec2 p, int ch) {
  int c = clamp(ch, 0, 3);
  vec2 e = fieldTexel * 1.5;
  float dx = field(p + vec2(e.x, 0.0))[c] - field(p - vec2(e.x, 0.0))[c];
  float dy = field(p + vec2(0.0, e.y))[c] - field(p - vec2(0.0, e.y))[c];
  return vec2(dx, dy) / (2.0 * e);
}

// ---- Relief lighting ----

// The mask field around uv and its slopes two field texels apart, as central differences not
// divided by the distance: the body height (mostly the large blur), the luma inside the
// person only, and the hard mask edge.
struct FieldSlopes {
  vec4 F;
  vec2 body;
  vec2 luma;
  vec2 edge;
};

FieldSlopes fieldSlopes(vec2 uv) {
  vec2 e = fieldTexel * 2.0;
  vec4 fR = field(uv + vec2(e.x, 0.0));
  vec4 fL = field(uv - vec2(e.x, 0.0));
  vec4 fU = field(uv + vec2(0.0, e.y));
  vec4 fD = field(uv - vec2(0.0, e.y));
  FieldSlopes s;
  s.F = field(uv);
  s.body = vec2(0.65 * (fR.b - fL.b) + 0.35 * (fR.g - fL.g),
                0.65 * (fU.b - fD.b) + 0.35 * (fU.g - fD.g));
  s.luma = vec2(fR.a - fL.a, fU.a - fD.a) * step(0.2, s.F.r);
  s.edge = vec2(fR.r - fL.r, fU.r - fD.r);
  return s;
}

// Lights a straight colour as an inflated relief of the blurred silhouette, with fine relief
// from the image luma. Normalised so a flat field returns col unchanged; outside the person
// nothing changes.
vec3 vol3D(vec3 col, vec2 uv, float amt) {
  if (amt <= 0.001) return col;
  FieldSlopes slopes = fieldSlopes(uv);
  vec4 F = slopes.F;
  vec3 N = normalize(vec3(-(7.0 * slopes.body + 1.2 * slopes.edge + 1.8 * slopes.luma), 1.0));

  vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
  vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
  float flatD = 0.3 + Ld.z;       // diffuse of a flat surface
  float flatS = pow(H.z, 40.0);   // specular of a flat surface

  float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
  float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
  float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
  float ao = F.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b);

  vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + spc * 0.55;
  return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
}

vec4 vol3DPM(vec4 pm, vec2 uv, float amt) {
  vec3 c = pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0);
  return vec4(vol3D(c, uv, amt) * pm.a, pm.a);
}

// ---- Premultiplied output rules ----

vec4 outPM(vec3 c, float a) {
  a = clamp(a, 0.0, 1.0);
  return vec4(clamp(c, 0.0, 1.0) * a, a);
}

// True for NaN and infinity: every exponent bit set. Read from the bits, since isnan and isinf
// are not promised by every GLSL ES compiler and may be folded away where finite maths is
// assumed.
bvec4 notFinite(vec4 v) {
  return equal(floatBitsToUint(v) & uvec4(0x7f800000u), uvec4(0x7f800000u));
}

// NaN or infinity become transparent black; otherwise clamp and keep rgb <= alpha.
vec4 safePM(vec4 c) {
  if (any(notFinite(c))) return vec4(0.0);
  c = clamp(c, 0.0, 1.0);
  c.rgb = min(c.rgb, vec3(c.a));
  return c;
}

vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

// Lays a premultiplied overlay onto a straight colour with coverage alpha.
void hudOver(inout vec3 col, inout float alpha, vec4 hud) {
  float na = hud.a + alpha * (1.0 - hud.a);
  if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
  alpha = na;
}

// ---- Physics in P space ----

// Body velocity in P units per second (with the framework's 1.6 gain).
vec2 bodyVelP(vec2 p) {
  vec2 v = bodyVel(p) * 1.6;
  return vec2(v.x * ASPECT(), v.y);
}

// Spring lag and overshoot in P units, scaled by the Inertia control.
vec2 inertiaP(vec2 p) {
  vec2 d = inertiaD(p);
  return vec2(d.x * ASPECT(), d.y) * Inertia;
}

// ---- 3D finishing ----

// A lit, slightly lumpy tube along a contour of the large blurred mask; premultiplied.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset,
              float lumpy) {
  if (width <= 0.001) return vec4(0.0);
  float hw = 0.05 + 0.14 * width;  // half width, in blurred-mask units
  float cb = 0.5 + 0.2 * inset;    // mask level the tube is centred on

  vec2 pp = uv * vec2(ASPECT(), 1.0);
  float nz = (fbm2(7.0 * pp + vec2(0.0, 0.1 * time)) - 0.5) * lumpy * 1.2;

  float b = field(uv).b;
  float w = 1.0 - abs(b - cb) / hw + nz;  // 1 on the centre line, 0 at the tube's edge
  if (w <= 0.0) return vec4(0.0);

  vec2 e = fieldTexel * 1.5;
  float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
  float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);
  float prof = sqrt(clamp(w, 0.0, 1.0));  // round cross-section
  vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + 0.6 * nz, 1.0));

  vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
  float df = max(dot(N, Ld), 0.0);
  float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
  float fr = (1.0 - N.z) * (1.0 - N.z);

  vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
  float al = smoothstep(0.0, 0.15, w);
  return vec4(col * al, al);
}

// Turns the effect's premultiplied colour into a lit relief following the body, with an edge
// tube in the effect's own colours and a drop shadow where the result is transparent.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow) {
  // Geometry from the mask field.
  FieldSlopes slopes = fieldSlopes(uv);
  vec4 F = slopes.F;
  vec3 N = normalize(vec3(-(7.5 * slopes.body + 2.2 * slopes.luma) * relief, 1.0));

  // Straight colour and its hue at full value.
  vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
  float cm = max(c.r, max(c.g, c.b));
  vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

  // Key light swings with the body's motion so highlights slide as on a turning object.
  vec2 bv = bodyVel(uv) * 1.6;
  vec3 Lk = normalize(vec3(-0.45 - 0.5 * bv.x, 0.62 - 0.5 * bv.y, 0.62));
  vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));  // rim (back) light
  vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));     // fill light
  vec3 V = vec3(0.0, 0.0, 1.0);

  float dk = max(dot(N, Lk), 0.0);
  float df = max(dot(N, Lf), 0.0);
  float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
  float fres = pow(1.0 - max(N.z, 0.0), 2.5);
  vec3 Hk = normalize(Lk + V);
  float nh = max(dot(N, Hk), 0.0);
  float coat = pow(nh, 110.0);  // clear-coat highlight
  float broad = pow(nh, 14.0);
  float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));  // darker in creases near the outline

  vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * 0.28 * df + 0.4) * ao +
             vec3(1.0, 0.97, 0.92) * (0.95 * coat + 0.18 * broad) +
             mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;

  // Exponential tone map, then a slight saturation boost around the luma.
  lit = 1.0 - exp(-1.7 * lit);
  lit = mix(vec3(luma(lit)), lit, 1.18);

  vec4 r = vec4(mix(c, lit, clamp(1.1 * relief, 0.0, 1.0)) * fx.a, fx.a);

  // Edge tube tinted by the effect's colour, or by the input a step inside the person.
  vec2 g = fieldGrad(uv, 2);
  vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
  vec4 s4 = srcPM(uv + inw);
  vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
  vec4 tube = rimTube3(uv, edge, 0.3 * tint, 1.15 * tint + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
  vec4 res = over(tube, r);

  // Soft drop shadow and tight contact shadow, cast towards the lower right.
  float sh = 0.55 * smoothstep(0.05, 0.55, field(uv - vec2(0.02, -0.032)).b) +
             0.35 * smoothstep(0.3, 0.6, field(uv - vec2(0.004, -0.006)).b);
  return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}


// Tessera mosaic: cuts the picture into re-dealt blocks, each printed in one graphic treatment
// (white dots, orange lines, blue dots, cream ink, orange dither or the picture kept).

// ---- General image helpers ----

// Opens the entry point: uv (0..1), P space, texel size, input premultiplied (s4), its alpha (a),
// straight colour (s) and luma (L). One line, since #version 410 has no line continuation.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }
// Luma is linear, so the luma of the straight colour is the premultiplied colour's luma over
// alpha: one division instead of three.
float LU(vec2 p) {
  vec4 c = srcPM(p);
  return c.a > 1e-4 ? luma(c.rgb) / c.a : 0.0;
}
float tick(float r) { return floor(time * r); }

// Per-pixel film grain, re-seeded every frame.
float grain(float amt) {
  return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt;
}

// Branch-free RGB -> HSV.
vec3 rgb2hsv(vec3 c) {
  vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
  vec4 p = mix(vec4(c.b, c.g, K.w, K.z), vec4(c.g, c.b, K.x, K.y), step(c.b, c.g));
  vec4 q = mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
  float d = q.x - min(q.w, q.y);
  return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}

vec3 hsv2rgb(vec3 c) {
  vec3 p = abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
  return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }

// Contrast around mid grey; c = 0 leaves v unchanged, c = 1 triples the slope.
float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

// Sobel edge strength of the luma, taps r pixels apart.
float edgeMag(vec2 uv, float r) {
  vec2 o = r / resolution;
  float tl = LU(uv + vec2(-o.x, o.y));
  float tc = LU(uv + vec2(0.0, o.y));
  float tr = LU(uv + vec2(o.x, o.y));
  float ml = LU(uv + vec2(-o.x, 0.0));
  float mr = LU(uv + vec2(o.x, 0.0));
  float bl = LU(uv + vec2(-o.x, -o.y));
  float bc = LU(uv + vec2(0.0, -o.y));
  float br = LU(uv + vec2(o.x, -o.y));
  float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
  float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
  return length(vec2(gx, gy));
}

// Ring blur: centre (weight 2) plus eight directions sampled at r (weight 1) and r/2
// (weight 1.5) pixels; total weight 22.
vec3 blurR(vec2 uv, float r) {
  vec3 acc = 2.0 * S(uv);
  for (int i = 0; i < 8; ++i) {
    float ang = float(i) * 0.785398 + 0.39;
    vec2 d = vec2(cos(ang), sin(ang)) * r / resolution;
    acc += S(uv + d) + 1.5 * S(uv + 0.5 * d);
  }
  return acc / 22.0;
}

// Cellular distances: nearest and second-nearest feature point among the 3x3 cells around q.
vec2 vor(vec2 q) {
  vec2 base = floor(q);
  float d1 = 9.0;
  float d2 = 9.0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      vec2 id = base + vec2(float(i), float(j));
      float d = length(q - (id + hash22(id)));
      if (d < d1) {
        d2 = d1;
        d1 = d;
      } else if (d < d2) {
        d2 = d;
      }
    }
  }
  return vec2(d1, d2);
}

// Final mix: optional relief lighting, then Mix between the input o (premultiplied, as read
// at uv) and the effect (colour and alpha), returned as valid premultiplied colour.
vec4 finish(vec3 col, float alpha, vec4 o, vec2 uv) {
  vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
  vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
  float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
  return safePM(vec4(c * aa, aa));
}

// ---- Tessera mosaic ----

const vec3 BLUE = vec3(0.102, 0.318, 0.675);
const vec3 ORANGE = vec3(0.663, 0.278, 0.086);
const vec3 CREAM = vec3(0.871, 0.812, 0.765);

// 4x4 ordered-dither threshold in 0..1 for an integer cell position.
float bayer4(vec2 p) {
  const int M[16] = int[16](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5);
  ivec2 q = ivec2(floor(p)) & 3;  // p mod 4, also for negative cells
  return (float(M[q.x + 4 * q.y]) + 0.5) / 16.0;
}

// The orange smear's search: look for the person up to six steps back along the body's
// motion, nearer steps counting more. It is soft, so the pre-pass makes it once per texel at
// half the render size, and the main pass reads it filtered and keeps the exact gating: drawn
// only outside the person. The steps run as a loop that texels where the body is slower than
// 0.05 do not enter: a software renderer that runs every branch for every pixel still leaves
// a loop that no pixel of a group enters.
#ifdef FX_PRE
vec4 fxPre(vec2 p) {
  vec2 v = bodyVelP(p);
  float sp = length(v);
  int steps = Smear > 0.0 && sp > 0.05 ? 6 : 0;
  vec2 dir = v / max(sp, 1e-6);
  float stepLen = 0.012 * min(sp, 2.0);
  float sm = 0.0;
  for (int k = 1; k <= steps; ++k) {
    float fk = float(k);
    sm = max(sm, maskAt(p - toUV(dir * fk * stepLen)) * (1.0 - fk / 7.0));
  }
  return vec4(sm, 0.0, 0.0, 1.0);
}
#endif

void main() {
  SETUP
  float px = PX();

  // Layout clock: the whole layout is re-dealt Mix_Rate times per second.
  float tk = tick(Mix_Rate);

  // Block assignment: big 4x3 blocks (shifted half a cell) claim ~40 %, medium 2x3 blocks
  // ~55 % of the rest, single cells fill the remainder. Every pixel of a block shares h.
  vec2 g = floor(P / Block);
  vec2 g2 = floor(P / (Block * vec2(2.0, 3.0)));
  vec2 g3 = floor((P + Block * 0.5) / (Block * vec2(4.0, 3.0)));
  vec3 h3 = hash32(g3 + tk * 0.53);
  vec3 h2 = hash32(g2 + tk * 0.71);
  vec3 h = h3.z < 0.4 ? h3 : (h2.z < 0.55 ? h2 : hash32(g + tk * 0.37));

  // Weighted pick of the treatment; below a total weight of 1, Keep takes the remainder.
  float sum = Dots + Lines + Blue + Cream + Orange + Keep;
  float pick = h.x * max(sum, 1.0);
  float cDots = Dots;
  float cLines = cDots + Lines;
  float cBlue = cLines + Blue;
  float cCream = cBlue + Cream;
  float cOrange = cCream + Orange;

  // Halftone cell of Screen pixels: sf is the position inside it (-0.5..0.5), lc its luma.
  float scr = Screen * px;
  vec2 sc = P / scr;
  vec2 sf = fract(sc) - 0.5;
  float lc = LU(toUV((floor(sc) + 0.5) * scr));

  vec3 col;
  if (pick < cDots) {
    // White dots on black, dot radius from the cell's brightness.
    float r = sqrt(lc) * 0.55;
    col = mix(vec3(0.03), vec3(0.95), 1.0 - smoothstep(r - 0.08, r + 0.08, length(sf)));
  } else if (pick < cLines) {
    // Orange horizontal line screen, line width from brightness.
    float w = 0.85 * lc;
    col = mix(vec3(0.06, 0.03, 0.02), 1.25 * ORANGE,
              1.0 - smoothstep(w * 0.5 - 0.1, w * 0.5 + 0.1, abs(sf.y)));
  } else if (pick < cBlue) {
    // Blue dot screen.
    float r = (0.25 + 0.5 * lc) * 0.6;
    col = mix(0.35 * BLUE, 1.35 * BLUE, 1.0 - smoothstep(r - 0.1, r + 0.1, length(sf)));
  } else if (pick < cCream) {
    // Paper tone from the pixel's luma, with dark ink on the edges.
    float e = edgeMag(uv, 1.5);
    float t = smoothstep(0.15, 0.75, L);
    col = mix(0.55 * CREAM, 1.05 * CREAM, t);
    col = mix(col, vec3(0.12, 0.1, 0.08), 0.85 * smoothstep(0.25, 0.6, e));
  } else if (pick < cOrange) {
    // Ordered-dither pixels of 1.6 halftone cells, thresholded by the pixel's own luma.
    vec2 pp = floor(P / (1.6 * scr));
    float on = bayer4(pp) <= 1.3 * L ? 1.0 : 0.0;
    col = mix(vec3(0.08, 0.03, 0.01), 1.2 * ORANGE, on);
  } else {
    // The picture kept, brightened by up to 10 % by the Keep weight.
    col = mix(s, 1.1 * s, Keep);
  }

  // Orange smear: the pre-pass's search (fxPre), drawn only outside the person, its mask
  // taken from the read SETUP made.
  float sm = 0.0;
  if (Smear > 0.0) sm = preAt(uv).r * (1.0 - maskOf(s4, uv)) * Smear;

  // The treatment keeps the input's alpha; the smear lies underneath it.
  vec4 res = outPM(col, a);
  res = over(res, outPM(1.2 * ORANGE, 0.8 * sm));

  vec3 straight = res.a > 1e-4 ? clamp(res.rgb / res.a, 0.0, 1.0) : vec3(0.0);
  fragColor = finish(straight, res.a, s4, uv);
}

// Shared by the framework's pass programs: put in right after each shader's #version line
// when the shaders are embedded, and into the effect program after its define block. The
// names carry the fx prefix so they never meet an effect's own.

// Rec. 601 luma weights.
const vec3 fxLumaWeights = vec3( 0.299, 0.587, 0.114 );

float fxLuma( vec3 c )
{
  return dot( c, fxLumaWeights );
}

// Input texture coordinate of field position p (0..1 over the visible picture). Bilinear
// taps stop at the centre of the last picture texel, so a texture allocated larger than the
// picture never bleeds its padding in.
vec2 fxInputCoord( sampler2D picture, vec2 maxUV, vec2 p )
{
  vec2 lastTexel = maxUV - 0.5 / vec2( textureSize( picture, 0 ) );
  return min( clamp( p, 0.0, 1.0 ) * maxUV, lastTexel );
}

// The texel at integer position p of a texture `last` + 1 texels in size, the edge texel
// beyond it: what a filtered read at a texel's centre gives on a clamp-to-edge texture, at a
// quarter of the reads (a filtered read takes four texels and their weights).
vec4 fxTexelClamped( sampler2D t, ivec2 p, ivec2 last )
{
  return texelFetch( t, clamp( p, ivec2( 0 ), last ), 0 );
}

// The physics field's velocity window weighs its points exp(-(i^2 + j^2) / 4), a product of
// one weight along each axis: these, exp(-i^2 / 4) for |i| = 0, 1, 2.
const float fxWindowWeights[3] = float[3]( 1.0, 0.778800783, 0.367879441 );

// The inertia low-pass disc: nine taps on a golden-angle spiral of radius 0.04 picture
// heights, x scaled by aspYX (height / width) so the disc stays round on screen. The centre
// tap counts twice, so the weights sum to 10.
const int fxSunflowerTaps = 9;

// Tap k at angle 2.39996 k and radius 0.04 sqrt(k / 8), worked out once here rather than at
// every pixel.
const vec2 fxSunflowerDisc[9] = vec2[9](
  vec2( 0.0, 0.0 ),
  vec2( -0.0104279398, 0.00955290903 ),
  vec2( 0.0017483858, -0.0199234321 ),
  vec2( 0.0149038358, 0.0194390246 ),
  vec2( -0.027851967, -0.00492624971 ),
  vec2( 0.0266816111, -0.0169732622 ),
  vec2( -0.00899230865, 0.0334535258 ),
  vec2( -0.0172463124, -0.0332048898 ),
  vec2( 0.0375732064, 0.0137205744 ) );

vec2 fxSunflowerOffset( int k, float aspYX )
{
  return fxSunflowerDisc[k] * vec2( aspYX, 1.0 );
}

float fxSunflowerWeight( int k )
{
  return k == 0 ? 2.0 : 1.0;
}


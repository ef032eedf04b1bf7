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

// The inertia low-pass disc: nine taps on a golden-angle spiral of radius 0.04 picture
// heights, x scaled by aspYX (height / width) so the disc stays round on screen. The centre
// tap counts twice, so the weights sum to 10.
const int fxSunflowerTaps = 9;

vec2 fxSunflowerOffset( int k, float aspYX )
{
  float a = 2.39996 * float( k );
  float r = k == 0 ? 0.0 : 0.04 * sqrt( float( k ) / 8.0 );
  return vec2( cos( a ) * r * aspYX, sin( a ) * r );
}

float fxSunflowerWeight( int k )
{
  return k == 0 ? 2.0 : 1.0;
}


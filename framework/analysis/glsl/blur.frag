#version 410 core
// Separable blur of the mask: a small Gaussian (sigma 2 texels) into g and a large one
// (sigma 12 texels, 15 taps 3 texels apart) into b. The horizontal pass reads r for both,
// the vertical pass finishes g and b; r and a pass through. Source and destination have the
// same size, so every tap is a whole texel: fetched unfiltered, clamped to the edge texel.
// The large blur's three middle taps (0 and 3 texels either side) are texels the small one
// has taken already.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform float passIndex;

// exp(-i^2 / 8) for i = 0..4 and exp(-i^2 / 32) for i = 0..7, and their sums over -4..4 and
// -7..7.
const float kSmall[5] = float[5]( 1.0, 0.882496903, 0.606530660, 0.324652467, 0.135335283 );
const float kLarge[8] = float[8]( 1.0, 0.969233234, 0.882496903, 0.754839602, 0.606530660,
                                  0.457833362, 0.324652467, 0.216265167 );
const float kSmallSum = 4.898030626;
const float kLargeSum = 9.423702789;

// The channels a texel gives the two kernels: r to both in the horizontal pass, g to the
// small and b to the large one in the vertical pass.
vec2 kernelChannels( vec4 t )
{
  return passIndex < 0.5 ? t.rr : t.gb;
}

void main()
{
  ivec2 here = ivec2( gl_FragCoord.xy );
  ivec2 axis = passIndex < 0.5 ? ivec2( 1, 0 ) : ivec2( 0, 1 );
  ivec2 last = textureSize( src, 0 ) - 1;
  vec4 c = texelFetch( src, here, 0 );
  vec2 centre = kernelChannels( c );
  float small = kSmall[ 0 ] * centre.x;
  float large = kLarge[ 0 ] * centre.y;
  for( int i = 1; i <= 4; ++i )
  {
    vec4 lo = fxTexelClamped( src, here - axis * i, last );
    vec4 hi = fxTexelClamped( src, here + axis * i, last );
    vec2 pair = kernelChannels( lo ) + kernelChannels( hi );
    small += kSmall[ i ] * pair.x;
    if( i == 3 )
      large += kLarge[ 1 ] * pair.y;  // the large blur's taps 3 texels either side
  }
  for( int i = 2; i <= 7; ++i )
  {
    vec4 lo = fxTexelClamped( src, here - axis * ( 3 * i ), last );
    vec4 hi = fxTexelClamped( src, here + axis * ( 3 * i ), last );
    large += kLarge[ i ] * ( kernelChannels( lo ).y + kernelChannels( hi ).y );
  }
  fragColor = vec4( c.r, small / kSmallSum, large / kLargeSum, c.a );
}

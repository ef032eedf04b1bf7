#version 410 core
// Separable blur of the mask: a small Gaussian (sigma 2 texels) and a large one (sigma 12
// texels, 15 taps 3 texels apart). The horizontal pass reads the raw field's mask (16 bits
// in rg, fxPack16) into both kernels; the vertical pass (FX_BLUR_VERTICAL) finishes the
// small one from rg and the large one from ba. Both passes write the two results as 16-bit
// pairs, small in rg, large in ba. Source and destination have the same size, so every tap
// is a whole texel: fetched unfiltered, clamped to the edge texel. The large blur's three
// middle taps (0 and 3 texels either side) are texels the small one has taken already.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;

// exp(-i^2 / 8) for i = 0..4 and exp(-i^2 / 32) for i = 0..7, and their sums over -4..4 and
// -7..7.
const float kSmall[5] = float[5]( 1.0, 0.882496903, 0.606530660, 0.324652467, 0.135335283 );
const float kLarge[8] = float[8]( 1.0, 0.969233234, 0.882496903, 0.754839602, 0.606530660,
                                  0.457833362, 0.324652467, 0.216265167 );
const float kSmallSum = 4.898030626;
const float kLargeSum = 9.423702789;

// What a texel gives the two kernels: the mask to both in the horizontal pass, the small and
// the large row sums in the vertical pass.
vec2 kernelValues( vec4 t )
{
#ifdef FX_BLUR_VERTICAL
  return vec2( fxUnpack16( t.rg ), fxUnpack16( t.ba ) );
#else
  return vec2( fxUnpack16( t.rg ) );
#endif
}

void main()
{
  ivec2 here = ivec2( gl_FragCoord.xy );
#ifdef FX_BLUR_VERTICAL
  const ivec2 axis = ivec2( 0, 1 );
#else
  const ivec2 axis = ivec2( 1, 0 );
#endif
  ivec2 last = textureSize( src, 0 ) - 1;
  vec2 centre = kernelValues( texelFetch( src, here, 0 ) );
  float small = kSmall[ 0 ] * centre.x;
  float large = kLarge[ 0 ] * centre.y;
  for( int i = 1; i <= 4; ++i )
  {
    vec2 pair = kernelValues( fxTexelClamped( src, here - axis * i, last ) ) +
                kernelValues( fxTexelClamped( src, here + axis * i, last ) );
    small += kSmall[ i ] * pair.x;
    if( i == 3 )
      large += kLarge[ 1 ] * pair.y;  // the large blur's taps 3 texels either side
  }
  for( int i = 2; i <= 7; ++i )
  {
    vec2 lo = kernelValues( fxTexelClamped( src, here - axis * ( 3 * i ), last ) );
    vec2 hi = kernelValues( fxTexelClamped( src, here + axis * ( 3 * i ), last ) );
    large += kLarge[ i ] * ( lo.y + hi.y );
  }
  fragColor = vec4( fxPack16( small / kSmallSum ), fxPack16( large / kLargeSum ) );
}

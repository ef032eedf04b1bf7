#version 410 core
// Separable blur of the mask: a small Gaussian (sigma 2 texels) into g and a large one
// (sigma 12 texels, 15 taps 3 texels apart) into b. The horizontal pass reads r for both,
// the vertical pass finishes g and b; r and a pass through, fetched unfiltered so they stay
// exactly what the mask pass wrote (a filtered read at a texel's centre can take in a
// fraction of a neighbour). The large blur's three middle taps (0 and 3 texels either side)
// are samples the small one has taken already.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main()
{
  bool horizontal = passIndex < 0.5;
  vec4 taken[3];  // the texels at -3, 0 and +3
  float small = 0.0;
  float smallWeight = 0.0;
  for( int i = -4; i <= 4; ++i )
  {
    float w = exp( -float( i * i ) / 8.0 );
    vec4 s = texture( src, uv + dir * float( i ) );
    if( i == -3 || i == 0 || i == 3 )
      taken[ ( i + 3 ) / 3 ] = s;
    small += w * ( horizontal ? s.r : s.g );
    smallWeight += w;
  }
  float large = 0.0;
  float largeWeight = 0.0;
  for( int i = -7; i <= 7; ++i )
  {
    float w = exp( -float( i * i ) / 32.0 );
    vec4 s = abs( i ) <= 1 ? taken[ i + 1 ] : texture( src, uv + dir * 3.0 * float( i ) );
    large += w * ( horizontal ? s.r : s.b );
    largeWeight += w;
  }
  vec4 c = texelFetch( src, ivec2( gl_FragCoord.xy ), 0 );
  fragColor = vec4( c.r, small / smallWeight, large / largeWeight, c.a );
}

#version 410 core
// Reveal history at the input's size: a pixel counts as moving when at least three of the
// nine texels around it changed between the stabilised inputs of this and the previous
// frame (luma, or alpha at 0.8 weight). The trail spreads slightly while it fades. Every
// texture here has the destination's size, so each read is a whole texel, clamped to the
// edge.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform float thr;
uniform float decay;
uniform float warm;

void main()
{
  ivec2 here = ivec2( gl_FragCoord.xy );
  ivec2 last = textureSize( histTex, 0 ) - 1;
  float n = 0.0;
  for( int j = -1; j <= 1; ++j )
  {
    for( int i = -1; i <= 1; ++i )
    {
      ivec2 p = here + ivec2( i, j );
      vec4 c = fxTexelClamped( curTex, p, last );
      vec4 q = fxTexelClamped( prevTex, p, last );
      float change = max( abs( fxLuma( c.rgb ) - fxLuma( q.rgb ) ), 0.8 * abs( c.a - q.a ) );
      n += change >= thr ? 1.0 : 0.0;
    }
  }
  float raw = smoothstep( 2.5, 5.0, n ) * warm;
  float hb = 0.5 * texelFetch( histTex, here, 0 ).r +
             0.125 * ( fxTexelClamped( histTex, here + ivec2( 2, 0 ), last ).r +
                       fxTexelClamped( histTex, here - ivec2( 2, 0 ), last ).r +
                       fxTexelClamped( histTex, here + ivec2( 0, 2 ), last ).r +
                       fxTexelClamped( histTex, here - ivec2( 0, 2 ), last ).r );
  // The history is stored in 8 bits. Rounded to the nearest step, a trail whose decay takes
  // off less than a step (below 1 / (1 - decay) steps, 12.5 at 0.92) would end up stuck at
  // the step it rounds back to (6 at 0.92) and never fade. There the kept trail is rounded
  // down instead, so a still picture fades to zero.
  float kept = hb * decay;
  if( hb - kept < 1.0 / 255.0 )
    kept = floor( kept * 255.0 ) / 255.0;
  float h = max( raw, kept );
  fragColor = vec4( h, raw, 0.0, 1.0 );
}

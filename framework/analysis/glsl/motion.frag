#version 410 core
// Motion field: brightness change against the previous frame's luma (raw motion), and a
// trail that diffuses into its neighbours while it fades, so it blurs out instead of
// sticking. Output: trail, raw motion, this frame's luma, 1. Every field has the
// destination's size, so each read is a whole texel, clamped to the edge.
in vec2 uv;
out vec4 fragColor;
// The mask pass's field: its ba is the luma of the premultiplied picture to 16 bits
// (fxPack16), the mean of four taps a quarter field texel apart.
uniform sampler2D lumaTex;
uniform sampler2D prevTex;
uniform float sens;
uniform float decay;
uniform float warm;

void main()
{
  ivec2 here = ivec2( gl_FragCoord.xy );
  ivec2 last = textureSize( prevTex, 0 ) - 1;
  float lc = fxUnpack16( texelFetch( lumaTex, here, 0 ).ba );
  vec4 p = texelFetch( prevTex, here, 0 );
  float thr = 0.14 + ( 0.012 - 0.14 ) * sens;
  float raw = smoothstep( thr, 2.5 * thr + 0.02, abs( lc - p.b ) ) * warm;
  float nb = 0.25 * ( fxTexelClamped( prevTex, here + ivec2( 1, 0 ), last ).r +
                      fxTexelClamped( prevTex, here - ivec2( 1, 0 ), last ).r +
                      fxTexelClamped( prevTex, here + ivec2( 0, 1 ), last ).r +
                      fxTexelClamped( prevTex, here - ivec2( 0, 1 ), last ).r );
  float hist = max( raw, ( 0.5 * p.r + 0.5 * nb ) * decay );
  fragColor = vec4( hist, raw, lc, 1.0 );
}

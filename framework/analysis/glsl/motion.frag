#version 410 core
// Motion field: brightness change against the previous frame's luma (raw motion), and a
// trail that diffuses into its neighbours while it fades, so it blurs out instead of
// sticking. Output: trail, raw motion, this frame's luma, 1.
in vec2 uv;
out vec4 fragColor;
// This frame's unsmoothed mask field: its a is the luma of the premultiplied picture, the
// mean of four taps a quarter field texel apart, which the mask pass has taken already.
uniform sampler2D lumaTex;
uniform sampler2D prevTex;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

void main()
{
  float lc = texelFetch( lumaTex, ivec2( gl_FragCoord.xy ), 0 ).a;
  vec4 p = texture( prevTex, uv );
  float thr = 0.14 + ( 0.012 - 0.14 ) * sens;
  float raw = smoothstep( thr, 2.5 * thr + 0.02, abs( lc - p.b ) ) * warm;
  float nb = 0.25 * ( texture( prevTex, uv + vec2( fieldTexel.x, 0.0 ) ).r +
                      texture( prevTex, uv - vec2( fieldTexel.x, 0.0 ) ).r +
                      texture( prevTex, uv + vec2( 0.0, fieldTexel.y ) ).r +
                      texture( prevTex, uv - vec2( 0.0, fieldTexel.y ) ).r );
  float hist = max( raw, ( 0.5 * p.r + 0.5 * nb ) * decay );
  fragColor = vec4( hist, raw, lc, 1.0 );
}

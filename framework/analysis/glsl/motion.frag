#version 410 core
// Motion field: brightness change against the previous frame's luma (raw motion), and a
// trail that diffuses into its neighbours while it fades, so it blurs out instead of
// sticking. Output: trail, raw motion, this frame's luma, 1.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

float lumAt( vec2 p )
{
  return fxLuma( texture( inputTexture, fxInputCoord( inputTexture, maxUV, p ) ).rgb );
}

void main()
{
  vec2 o = fieldTexel * 0.25;
  float lc = 0.25 * ( lumAt( uv + vec2( -o.x, -o.y ) ) + lumAt( uv + vec2( o.x, -o.y ) ) +
                      lumAt( uv + vec2( -o.x, o.y ) ) + lumAt( uv + vec2( o.x, o.y ) ) );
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

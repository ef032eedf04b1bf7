#version 410 core
// Input stabilisation: a copy of the whole input texture whose alpha follows small changes
// slowly (at least amin per frame) and large ones at once. Where a pixel has all but
// vanished, the previous frame's colour is kept under the new alpha.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
  vec4 c = textureLod( inputTexture, uv, 0.0 );
  vec4 p = textureLod( prevTex, uv, 0.0 );
  float k = clamp( amin + smoothstep( 0.1, 0.45, abs( c.a - p.a ) ), 0.0, 1.0 );
  float a = warm > 0.5 ? p.a + ( c.a - p.a ) * k : c.a;
  vec3 colour = vec3( 0.0 );
  if( c.a > 0.02 )
    colour = c.rgb / c.a;
  else if( p.a > 0.001 )
    colour = p.rgb / p.a;
  fragColor = vec4( colour * a, a );
}

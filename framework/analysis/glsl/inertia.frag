#version 410 core
// Inertia low-pass: the spring displacement averaged over a small sunflower disc of nine
// taps (radius 0.04 picture heights, kept round on screen), once per frame at field size.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;

void main()
{
  vec2 sum = vec2( 0.0 );
  for( int k = 0; k < fxSunflowerTaps; ++k )
    sum += fxSunflowerWeight( k ) * textureLod( physTex, clamp( uv + fxSunflowerOffset( k, aspYX ), 0.0, 1.0 ), 0.0 ).ba;
  fragColor = vec4( sum / 10.0, 0.0, 1.0 );
}

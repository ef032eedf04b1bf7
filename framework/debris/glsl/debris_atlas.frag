#version 410 core
// Debris atlas: 12 x 8 tiles of 32 x 32, tile (i mod 12, i div 12) for piece i. A piece born
// this frame gets the square of the effect picture it was born on (half-side = its size,
// in frame heights); every other tile is copied forward unchanged.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;  // stage 0 and 2 as just simulated
uniform sampler2D s2Tex;
uniform float aspect;

void main()
{
  vec2 t = floor( uv * vec2( 12.0, 8.0 ) );
  int i = clamp( int( t.y ) * 12 + int( t.x ), 0, 95 );
  vec4 S2 = pieceStage( s2Tex, i );
  if( S2.b < 0.5 )
  {
    fragColor = texelFetch( prevAtlas, ivec2( gl_FragCoord.xy ), 0 );
    return;
  }
  vec2 loc = fract( uv * vec2( 12.0, 8.0 ) ) * 2.0 - 1.0;
  vec2 c = pieceStage( s0Tex, i ).xy;
  fragColor = texture( fxTex, c + loc * S2.r * vec2( 1.0 / aspect, 1.0 ) );
}

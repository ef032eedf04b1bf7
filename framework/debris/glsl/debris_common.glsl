// Shared by the debris programs.

// Hash of a 2-vector to 0..1. Every random draw of the simulation is this function of the
// piece index and the frame's seed, so any pass that needs a piece's draws can repeat them.
float h21( vec2 p )
{
  p = fract( p * vec2( 123.34, 456.21 ) );
  p += dot( p, p + 45.32 );
  return fract( p.x * p.y );
}

// State of piece i: texel (i, 0) of a 96 x 1 stage texture.
vec4 pieceStage( sampler2D stage, int i )
{
  return texelFetch( stage, ivec2( i, 0 ), 0 );
}

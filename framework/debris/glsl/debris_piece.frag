#version 410 core
// Instanced debris render, fragment stage: piece `piece` at this pixel, written to the
// layers the composition reads. Drawn in piece order with blending per attachment:
//   0 front layer, 1 back layer: premultiplied "over" (ONE, ONE_MINUS_SRC_ALPHA), so a later
//     piece lies over an earlier one as in the one-pass render;
//   2 front glow (rgb, added) and floor shadow (alpha, maximum);
//   3 back glow (rgb, added).
flat in int piece;
layout( location = 0 ) out vec4 frontOut;
layout( location = 1 ) out vec4 backOut;
layout( location = 2 ) out vec4 glowFrontOut;
layout( location = 3 ) out vec4 glowBackOut;
uniform vec2 layerSize;  // pixels

void main()
{
  vec2 uv = gl_FragCoord.xy / layerSize;
  float floorShadow = 0.0;
  vec4 c;
  vec3 glow;
  bool inFront;
  bool shows = debrisPiece( piece, uv, debrisEnvironment( uv ), floorShadow, c, glow, inFront );
  if( !shows && floorShadow <= 0.0 ) discard;
  if( !shows )
  {
    c = vec4( 0.0 );
    glow = vec3( 0.0 );
  }
  frontOut = inFront ? c : vec4( 0.0 );
  backOut = inFront ? vec4( 0.0 ) : c;
  glowFrontOut = vec4( inFront ? glow : vec3( 0.0 ), floorShadow );
  glowBackOut = vec4( inFront ? vec3( 0.0 ) : glow, 0.0 );
}

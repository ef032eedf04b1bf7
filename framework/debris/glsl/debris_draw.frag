#version 410 core
// Debris render in one pass: every pixel of the output evaluates all 96 pieces in order and
// composes them over the effect picture. Written straight into the host's framebuffer (no
// blending: the composition happens here). The reference the instanced render is held to.
in vec2 uv;
out vec4 fragColor;

void main()
{
  vec3 env = debrisEnvironment( uv );
  vec4 front = vec4( 0.0 );
  vec4 back = vec4( 0.0 );
  vec3 glowF = vec3( 0.0 );
  vec3 glowB = vec3( 0.0 );
  float floorShadow = 0.0;
  for( int i = 0; i < 96; ++i )
  {
    vec4 c;
    vec3 glow;
    bool inFront;
    if( !debrisPiece( i, uv, env, floorShadow, c, glow, inFront ) ) continue;
    // Later pieces lie over earlier ones, each in its layer.
    if( inFront )
    {
      glowF += glow;
      front = c + front * ( 1.0 - c.a );
    }
    else
    {
      glowB += glow;
      back = c + back * ( 1.0 - c.a );
    }
  }
  fragColor = debrisCompose( texture( fxTex, uv ), front, back, glowF, glowB, floorShadow );
}

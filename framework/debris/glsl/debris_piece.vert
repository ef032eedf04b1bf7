#version 410 core
// Instanced debris render, vertex stage: instance i is a quad over every pixel piece i can
// touch (its reach, and the strip of floor its contact shadow falls on), in the layers'
// uv. Dead pieces collapse to nothing. Corners come from the vertex index, so the draw needs
// no vertex buffer: a four-vertex triangle strip per instance.
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float aspect;
uniform float lastDt;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;
uniform vec2 layerSize;  // pixels
flat out int piece;

const float kCameraDistance = 2.0;

void main()
{
  int i = gl_InstanceID;
  piece = i;
  vec4 S0 = texelFetch( s0Tex, ivec2( i, 0 ), 0 );
  vec4 S2 = texelFetch( s2Tex, ivec2( i, 0 ), 0 );
  float life = texelFetch( s1Tex, ivec2( i, 0 ), 0 ).r;
  float z = texelFetch( s3Tex, ivec2( i, 0 ), 0 ).r;
  if( life <= 0.0 )
  {
    gl_Position = vec4( -2.0, -2.0, 0.0, 1.0 );
    return;
  }

  // The same reach as the pixel test of debrisPiece, with a pixel to spare.
  vec2 C = vec2( aspect * 0.5, 0.5 );
  float persp = kCameraDistance / max( kCameraDistance + z, 0.35 );
  vec2 cp = C + ( vec2( S0.x * aspect, S0.y ) - C ) * persp;
  float spd = length( vec2( S0.z * aspect, S0.w ) * persp );
  float sz0 = S2.r * persp;
  float ext = sz0 * ( 1.0 + mStretch * spd * 8.0 ) * ( 1.0 + mExpand ) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;
  vec2 lo = vec2( ( cp.x - ext ) / aspect, cp.y - ext );
  vec2 hi = vec2( ( cp.x + ext ) / aspect, cp.y + ext );
  // The contact shadow: the bottom 8% under pieces less than 0.2 above the floor line, as
  // far sideways as the shadow's Gaussian is above a millionth.
  if( S0.y - 0.03 < 0.2 && life >= 0.001 )
  {
    float reach = max( sz0, 1e-3 ) * 6.0 / aspect;
    lo = min( lo, vec2( cp.x / aspect - reach, 0.0 ) );
    hi = max( hi, vec2( cp.x / aspect + reach, 0.08 ) );
  }
  vec2 pad = 1.0 / layerSize;
  vec2 corner = vec2( float( gl_VertexID & 1 ), float( gl_VertexID >> 1 ) );
  vec2 p = mix( lo - pad, hi + pad, corner );
  gl_Position = vec4( p * 2.0 - 1.0, 0.0, 1.0 );
}

#version 410 core
// Mask pass: the person mask and the picture's luma at field resolution, each averaged over
// four taps a quarter field texel apart, each to 16 bits in an 8-bit target. Mode 0 takes
// the input's alpha, 1 a luma key, 2 the segmentation network's mask times the alpha, 3 the
// whole frame. The network's mask is read only by the FX_MASK_PERSON variant: a branch not
// taken still runs its reads for every texel here, and that one cost a third of the pass.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D personMask;  // foreground probability, row 0 the top of the picture
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

void main()
{
  vec2 o = fieldTexel * 0.25;
  vec2 taps[4] = vec2[4]( vec2( -o.x, -o.y ), vec2( o.x, -o.y ), vec2( -o.x, o.y ), vec2( o.x, o.y ) );
  int mode = int( maskMode + 0.5 );
  float m = 0.0;
  float l = 0.0;
  for( int k = 0; k < 4; ++k )
  {
    vec4 c = textureLod( inputTexture, fxInputCoord( inputTexture, maxUV, uv + taps[ k ] ), 0.0 );
    vec3 s = c.a > 0.0001 ? c.rgb / c.a : vec3( 0.0 );
    float y = fxLuma( s );
    float v = 1.0;
    if( mode == 0 )
      v = c.a;
    else if( mode == 1 )
      v = smoothstep( lumaKey - 0.04, lumaKey + 0.04, y ) * ( c.a < 0.0001 ? 0.0 : 1.0 );
#ifdef FX_MASK_PERSON
    else if( mode == 2 )
    {
      vec2 p = clamp( uv + taps[ k ], 0.0, 1.0 );
      v = c.a * textureLod( personMask, vec2( p.x, 1.0 - p.y ), 0.0 ).r;
    }
#endif
    m += v;
    l += y * c.a;
  }
  // Both to 16 bits: the mask in rg, the luma in ba (fxPack16).
  fragColor = vec4( fxPack16( m * 0.25 ), fxPack16( l * 0.25 ) );
}

#version 410 core
// Input stabilisation: a copy of the whole input texture whose alpha follows small changes
// slowly (at least amin per frame) and large ones at once. Where a pixel has all but
// vanished, the previous frame's colour is kept under the new alpha.
// The previous copy has this pass's size, so its texel under the pixel is read whole. With
// FX_WHOLE_TEXELS defined the copy has the input's allocated size too (the output is not
// scaled down), and the input is read the same way; otherwise it is resampled.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
  ivec2 here = ivec2( gl_FragCoord.xy );
#ifdef FX_WHOLE_TEXELS
  vec4 c = texelFetch( inputTexture, here, 0 );
#else
  vec4 c = textureLod( inputTexture, uv, 0.0 );
#endif
  vec4 p = texelFetch( prevTex, here, 0 );
  float k = clamp( amin + smoothstep( 0.1, 0.45, abs( c.a - p.a ) ), 0.0, 1.0 );
  float a = warm > 0.5 ? p.a + ( c.a - p.a ) * k : c.a;
  vec3 colour = vec3( 0.0 );
  if( c.a > 0.02 )
    colour = c.rgb / c.a;
  else if( p.a > 0.001 )
    colour = p.rgb / p.a;
  fragColor = vec4( colour * a, a );
}

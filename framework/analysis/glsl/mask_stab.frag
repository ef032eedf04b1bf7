#version 410 core
// Mask smoothing: each channel moves towards this frame's value by at least amin per frame;
// changes above 0.35 pass at once, so a person entering is not delayed. This frame's field,
// (mask, small blur, large blur, luma), comes from two targets of 16-bit pairs (fxPack16):
// the mask pass's (mask, luma) and the blur's (small, large). Every field has the
// destination's size: each is read as the texel under this one.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D rawTex;
uniform sampler2D blurTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
  ivec2 here = ivec2( gl_FragCoord.xy );
  vec4 raw = texelFetch( rawTex, here, 0 );
  vec4 blur = texelFetch( blurTex, here, 0 );
  vec4 c = vec4( fxUnpack16( raw.rg ), fxUnpack16( blur.rg ), fxUnpack16( blur.ba ),
                 fxUnpack16( raw.ba ) );
  vec4 p = texelFetch( prevTex, here, 0 );
  vec4 a = clamp( amin + smoothstep( 0.06, 0.35, abs( c - p ) ), 0.0, 1.0 );
  fragColor = warm > 0.5 ? p + ( c - p ) * a : c;
}

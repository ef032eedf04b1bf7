#version 410 core
// The physics field's tracking signal, once per field texel before the physics pass: its
// gradient by central differences (per uv unit) and its change since the previous frame.
// The signal is mostly the soft mask, with some luma for structure inside the body; the
// previous frame's is kept in the physics state. The velocity window reads this instead of
// taking six samples of the mask field per point.
// The target has one texel more on every side than the field: there the gradient of the
// edge-clamped signal is 0 across the edge and carries on along it, and the change carries
// on, which is what sampling the signal itself past the edge gives. Read clamped to the
// edge, the target then gives what the signal's gradient and change are at any point,
// inside the field or past it.
// The second attachment holds, on the same padded grid, the previous velocity (rg) and the
// soft mask (b): the two the physics pass weighs its eight neighbours by.
// Every read here is a whole field texel (this texel's is one to the lower left, the
// padding), clamped to the field's edge.
in vec2 uv;
layout( location = 0 ) out vec4 signalOut;
layout( location = 1 ) out vec4 neighbourOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;

float signalOf( vec4 f )
{
  return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
  ivec2 p = ivec2( gl_FragCoord.xy ) - 1;  // the field texel of this one
  ivec2 last = textureSize( fieldTex, 0 ) - 1;
  vec4 f = fxTexelClamped( fieldTex, p, last );
  float right = signalOf( fxTexelClamped( fieldTex, p + ivec2( 1, 0 ), last ) );
  float left = signalOf( fxTexelClamped( fieldTex, p - ivec2( 1, 0 ), last ) );
  float up = signalOf( fxTexelClamped( fieldTex, p + ivec2( 0, 1 ), last ) );
  float down = signalOf( fxTexelClamped( fieldTex, p - ivec2( 0, 1 ), last ) );
  vec2 g = vec2( ( right - left ) / ( 2.0 * fieldTexel.x ), ( up - down ) / ( 2.0 * fieldTexel.y ) );
  vec4 v = fxTexelClamped( physVTex, p, last );
  float previous = 0.75 * v.b + 0.25 * v.a;
  signalOut = vec4( g, signalOf( f ) - previous, 0.0 );
  neighbourOut = vec4( fxTexelClamped( physTex, p, last ).rg, f.g, 0.0 );
}

#version 410 core
// The physics field's tracking signal, once per field texel before the physics pass: its
// gradient by central differences (per uv unit) and its change since the previous frame.
// The signal is mostly the soft mask, with some luma for structure inside the body; the
// previous frame's is kept in the physics state. The velocity window samples this instead of
// taking six samples of the mask field per point.
// The target has one texel more on every side than the field: there the gradient of the
// edge-clamped signal is 0 across the edge and carries on along it, and the change carries
// on, which is what sampling the signal itself past the edge gives. Sampled clamped to the
// edge, the target then gives in one read what the signal's gradient and change are at any
// point, inside the field or past it.
// The second attachment holds, on the same padded grid, the previous velocity (rg) and the
// soft mask (b): the two the physics pass weighs its eight neighbours by, sampled there in
// one read each. Sampling them together gives each channel exactly as sampling it alone.
in vec2 uv;
layout( location = 0 ) out vec4 signalOut;
layout( location = 1 ) out vec4 neighbourOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;

float signalAt( vec2 q )
{
  vec4 f = texture( fieldTex, q );
  return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
  vec2 e = fieldTexel;
  vec2 p = uv * ( 1.0 + 2.0 * e ) - e;  // the field coordinate of this texel
  vec2 g = vec2( ( signalAt( p + vec2( e.x, 0.0 ) ) - signalAt( p - vec2( e.x, 0.0 ) ) ) / ( 2.0 * e.x ),
                 ( signalAt( p + vec2( 0.0, e.y ) ) - signalAt( p - vec2( 0.0, e.y ) ) ) / ( 2.0 * e.y ) );
  vec4 v = texture( physVTex, p );
  float previous = 0.75 * v.b + 0.25 * v.a;
  vec4 f = texture( fieldTex, p );
  signalOut = vec4( g, 0.75 * f.g + 0.25 * f.a - previous, 0.0 );
  neighbourOut = vec4( texture( physTex, p ).rg, f.g, 0.0 );
}

#version 410 core
// The physics field's tracking signal, once per field texel before the physics pass: its
// gradient by central differences (per uv unit) and its change since the previous frame.
// The signal is mostly the soft mask, with some luma for structure inside the body; the
// previous frame's is kept in the physics state. The velocity window samples this instead of
// taking six samples of the mask field per point.
// Attachments 0 and 1: the gradient's x and y, each read with a zero border along its own
// axis and clamped along the other, which is how the gradient of the edge-clamped signal
// behaves past the field's last texels; attachment 2: the change, read clamped like the
// signal itself.
in vec2 uv;
layout( location = 0 ) out float gradientXOut;
layout( location = 1 ) out float gradientYOut;
layout( location = 2 ) out float changeOut;
uniform sampler2D fieldTex;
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
  vec2 g = vec2( ( signalAt( uv + vec2( e.x, 0.0 ) ) - signalAt( uv - vec2( e.x, 0.0 ) ) ) / ( 2.0 * e.x ),
                 ( signalAt( uv + vec2( 0.0, e.y ) ) - signalAt( uv - vec2( 0.0, e.y ) ) ) / ( 2.0 * e.y ) );
  vec4 v = texture( physVTex, uv );
  float previous = 0.75 * v.b + 0.25 * v.a;
  gradientXOut = g.x;
  gradientYOut = g.y;
  changeOut = signalAt( uv ) - previous;
}

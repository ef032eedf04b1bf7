#version 410 core
// The velocity window's sums along x, for the physics pass to finish along y. The window's
// weight exp(-(i^2 + j^2) / 4) is a product of one along x and one along y, so each row of
// five points is summed here once and the physics pass adds five rows instead of reading
// 25 points. A row lies 1.5 j texels from a field texel, on a texel row or midway between
// two, so this target has a row every half texel: row r is at field row r / 2 - 3, three
// texels beyond the field on either side, as far as the window reaches.
// Each point is read exactly where the window reads it, filtered on the padded signal
// (see physics_signal.frag); the products of gradient and change are taken per point.
// Attachment 0: the sums of gx gx, gx gy, gy gy and gx t; attachment 1: the sum of gy t.
in vec2 uv;
layout( location = 0 ) out vec4 sums;
layout( location = 1 ) out vec4 sumYT;
uniform sampler2D signalTex;
uniform vec2 fieldTexel;
uniform float dt;

void main()
{
  vec2 e = fieldTexel;
  // This row's field position: half texel steps from three texels below the field.
  float row = gl_FragCoord.y - 0.5;
  vec2 centre = vec2( uv.x, ( row * 0.5 - 3.0 + 0.5 ) * e.y );
  vec4 s = vec4( 0.0 );
  float syt = 0.0;
  for( int i = -2; i <= 2; ++i )
  {
    vec2 q = centre + vec2( float( i ) * e.x * 1.5, 0.0 );
    vec3 d = textureLod( signalTex, ( q + e ) / ( 1.0 + 2.0 * e ), 0.0 ).rgb;
    vec2 g = d.rg;
    float t = d.b / dt;
    float w = fxWindowWeights[ abs( i ) ];
    s += w * vec4( g.x * g.x, g.x * g.y, g.y * g.y, g.x * t );
    syt += w * g.y * t;
  }
  sums = s;
  sumYT = vec4( syt, 0.0, 0.0, 0.0 );
}

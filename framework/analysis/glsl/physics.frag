#version 410 core
// Physics field, drawn once per frame from the previous state into two attachments. The body's velocity is
// measured from how the soft mask moves (Lucas-Kanade over a 5 x 5 window, regularised),
// spread from the neighbours and damped; its accelerations drive a damped spring whose
// displacement gives attached things lag and overshoot.
// Attachment 0: (velocity, displacement), the physics field; attachment 1: (spring velocity,
// soft mask, luma), the spring's state and this frame's tracking signal.
in vec2 uv;
layout( location = 0 ) out vec4 physOut;
layout( location = 1 ) out vec4 physVOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
// The velocity window's sums along x (physics_window.frag): gx gx, gx gy, gy gy, gx t, and
// gy t, on rows half a texel apart.
uniform sampler2D windowTex;
uniform sampler2D windowYTTex;
// The previous velocity (rg) and the soft mask (b) on the same padded grid.
uniform sampler2D neighbourTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

const float kStiffness = 101.0;                           // about 1.6 Hz
const float kDamping = 2.0 * 0.35 * sqrt( kStiffness );  // damping ratio 0.35

// The eight neighbours' directions, (cos a, sin a) for a = k 45 degrees.
const vec2 kAround[8] = vec2[8]( vec2( 1.0, 0.0 ), vec2( 0.707106781, 0.707106781 ),
                                 vec2( 0.0, 1.0 ), vec2( -0.707106781, 0.707106781 ),
                                 vec2( -1.0, 0.0 ), vec2( -0.707106781, -0.707106781 ),
                                 vec2( 0.0, -1.0 ), vec2( 0.707106781, -0.707106781 ) );

void main()
{
  vec2 e = fieldTexel;
  ivec2 here = ivec2( gl_FragCoord.xy );
  vec4 F = texelFetch( fieldTex, here, 0 );
  vec4 Pp = texelFetch( physTex, here, 0 );
  vec4 Vp = texelFetch( physVTex, here, 0 );

  // The window's rows 1.5 j texels away, summed along x by the window pass: row 2 y + 3 j + 6
  // of its half-texel rows.
  vec4 sums = vec4( 0.0 );
  float syt = 0.0;
  for( int j = -2; j <= 2; ++j )
  {
    ivec2 row = ivec2( here.x, 2 * here.y + 3 * j + 6 );
    float w = fxWindowWeights[ abs( j ) ];
    sums += w * texelFetch( windowTex, row, 0 );
    syt += w * texelFetch( windowYTTex, row, 0 ).r;
  }
  float sxx = sums.x, sxy = sums.y, syy = sums.z, sxt = sums.w;
  float tr = sxx + syy;
  float lambda = 0.02 * tr + 0.001;
  float det = ( sxx + lambda ) * ( syy + lambda ) - sxy * sxy;
  vec2 vn = -vec2( ( syy + lambda ) * sxt - sxy * syt, ( sxx + lambda ) * syt - sxy * sxt ) / max( det, 0.000001 );
  vn = clamp( vn, -4.0, 4.0 );
  vn *= smoothstep( 0.03, 0.09, length( vn ) );  // keying and sensor noise is not motion
  float wc = smoothstep( 20.0, 200.0, tr ) * warm;  // trust only where the mask has structure

  vec2 nbrSum = vec2( 0.0 );
  float nbrWeight = 0.0;
  for( int k = 0; k < 8; ++k )
  {
    vec2 q = uv + kAround[ k ] * e * 2.5;
    vec3 n = textureLod( neighbourTex, ( q + e ) / ( 1.0 + 2.0 * e ), 0.0 ).rgb;
    float m = 0.3 + n.b;  // velocities from inside the body count more
    nbrSum += m * n.rg;
    nbrWeight += m;
  }
  vec2 nbr = nbrSum / nbrWeight;

  float inside = smoothstep( 0.3, 0.7, F.g );
  float keep = exp( -dt * ( 4.0 + ( 1.5 - 4.0 ) * inside ) );
  vec2 vel = mix( mix( nbr, Pp.rg, 0.35 ) * keep, vn, 0.6 * wc ) * warm;
  vec2 acc = clamp( ( vel - Pp.rg ) / dt, -6.0, 6.0 );

  // Semi-implicit Euler step of the spring.
  vec2 sv = Vp.rg + ( -kStiffness * Pp.ba - kDamping * Vp.rg - 3.0 * inertia * acc ) * dt;
  vec2 D = clamp( Pp.ba + sv * dt, -0.08, 0.08 );

  physOut = vec4( vel, D * warm );
  physVOut = vec4( sv * warm, F.g, F.a );
}

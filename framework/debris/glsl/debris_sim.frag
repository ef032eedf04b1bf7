#version 410 core
// Debris simulation: one fragment per piece (x = piece index 0..95) advances the piece one
// frame and writes its four state stages at once, one per colour attachment:
//   stage 0 (pos.xy, vel.xy)   stage 1 (life, grav, ang, spin)
//   stage 2 (size, sd, spawned, lifeS)   stage 3 (z, vz, tilt, tspd)
// Positions are frame uv (y up), velocities uv/s, sizes half-sizes in frame heights. A live
// piece feels drag and gravity (solved exactly, so the frame rate does not matter),
// turbulence, the moving body, the floor and the frame's sides; a dead one may be born on
// the moving outline of the body.
in vec2 uv;
layout( location = 0 ) out vec4 stage0;
layout( location = 1 ) out vec4 stage1;
layout( location = 2 ) out vec4 stage2;
layout( location = 3 ) out vec4 stage3;

uniform sampler2D fxTex;      // this frame's effect picture (premultiplied)
uniform sampler2D s0Tex;      // current state, stages 0..3
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D physTex;    // rg: body velocity, uv/s
uniform sampler2D fieldTex;   // r mask, g small blur, b large blur
uniform sampler2D motionTex;  // r: motion history (read when useMotion)

uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float aspect;
uniform float mCollide;  // the row's, times Collide
uniform float mFloor;    // Ground
// The material row.
uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;

const float kGradientStep = 0.004;

// Gradient of the large blur (the body's soft inside) by central differences.
vec2 bodyGradient( vec2 p )
{
  vec2 dx = vec2( kGradientStep, 0.0 );
  vec2 dy = vec2( 0.0, kGradientStep );
  return vec2( texture( fieldTex, p + dx ).b - texture( fieldTex, p - dx ).b,
               texture( fieldTex, p + dy ).b - texture( fieldTex, p - dy ).b ) / ( 2.0 * kGradientStep );
}

void main()
{
  int i = int( gl_FragCoord.x );
  float fi = float( i );
  vec4 S0 = pieceStage( s0Tex, i );
  vec4 S1 = pieceStage( s1Tex, i );
  vec4 S2 = pieceStage( s2Tex, i );
  vec4 S3 = pieceStage( s3Tex, i );
  vec2 pos = S0.xy;
  vec2 vel = S0.zw;
  float life = S1.x;
  float grav = S1.y;
  float ang = S1.z;
  float spin = S1.w;
  float size = S2.x;
  float sd = S2.y;
  float spawned = 0.0;
  float lifeS = S2.w > 0.1 ? S2.w : 1.0;
  float z = S3.x;
  float vz = S3.y;
  float tilt = S3.z;
  float tspd = S3.w;

  if( life > 0.0 )
  {
    // Drag and gravity towards the terminal velocity; bigger pieces fall faster.
    float sizeMid = ( mSizeMin + mSizeMax ) * 0.5;
    float tau = mTau * clamp( size / max( sizeMid, 1e-4 ), 0.35, 2.8 );
    float k = exp( -dt / tau );
    vec2 gv = vec2( 0.0, -grav * tau );
    vec2 u = vel;
    vel = gv + ( u - gv ) * k;
    vel += ( vec2( h21( vec2( fi, seed ) ), h21( vec2( seed, fi + 5.0 ) ) ) - 0.5 ) * mTurb *
           vec2( 1.0 / aspect, 1.0 ) * sqrt( dt ) * 4.0;
    pos += gv * dt + ( u - gv ) * tau * ( 1.0 - k );

    // The moving body: bounce off its outline (in aspect space, relative to its own motion)
    // and get pushed back out.
    float age = ( 1.0 - life ) * mLife;
    if( mCollide > 0.0 && age > 0.08 && abs( z ) < 0.28 && texture( fieldTex, pos ).r > 0.5 )
    {
      vec2 g = bodyGradient( pos );
      vec2 gP = vec2( g.x / aspect, g.y );
      if( length( gP ) > 1e-6 )
      {
        vec2 n = -gP / length( gP );
        vec2 vP = vec2( vel.x * aspect, vel.y );
        vec2 bP = texture( physTex, pos ).rg * 1.6;
        bP.x *= aspect;
        vec2 vr = vP - bP;
        float vn = dot( vr, n );
        if( vn < 0.0 )
        {
          vec2 vt = vr - vn * n;
          float r = mRest * mCollide;
          float fr = mFric * mCollide;
          vr = -r * vn * n + vt * ( 1.0 - fr );
          spin += ( vt.x * n.y - vt.y * n.x ) * 40.0 * fr;
          tspd += abs( vn ) * 6.0 * fr;
          vel = vec2( ( bP + vr ).x / aspect, ( bP + vr ).y );
        }
        float pen = max( ( texture( fieldTex, pos ).g - 0.5 ) * 0.03, 0.0 ) + 0.004;
        pos += vec2( n.x / aspect, n.y ) * pen * mCollide;
      }
    }

    // The floor: bounce, settle, slide to a stop and lie down flat.
    if( mFloor > 0.5 && mCollide > 0.0 && grav > 0.05 )
    {
      float fy = 0.03 + size * 0.5;
      if( pos.y < fy )
      {
        pos.y = fy;
        if( vel.y < 0.0 )
        {
          vel.y = -vel.y * mRest;
          if( vel.y < 0.06 ) vel.y = 0.0;
          vel.x *= 1.0 - mFric * 0.7;
          spin *= 0.4;
          tspd *= 0.3;
        }
        vel.x *= exp( -dt * 6.0 * mFric );
        tilt = mix( tilt, floor( tilt / 3.14159 + 0.5 ) * 3.14159, 0.25 );
      }
    }

    // The frame's sides.
    if( mCollide > 0.0 )
    {
      if( pos.x < 0.0 && vel.x < 0.0 )
      {
        pos.x = 0.0;
        vel.x = -vel.x * mRest;
      }
      if( pos.x > 1.0 && vel.x > 0.0 )
      {
        pos.x = 1.0;
        vel.x = -vel.x * mRest;
      }
    }

    vz *= k;
    z = clamp( z + vz * dt, -1.1, 3.0 );
    ang += spin * dt;
    spin *= exp( -dt / 1.5 );
    tilt += tspd * dt;
    tspd *= exp( -dt / 2.0 );

    life -= dt / ( mLife * lifeS );
    if( pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35 ) life = 0.0;
  }
  else if( h21( vec2( fi, seed ) ) < min( amount * 0.6 * mSpawn, 0.95 ) )
  {
    // Birth: the first of up to 24 random points that lies on the moving outline, where the
    // picture is solid.
    for( int k = 0; k < 24; ++k )
    {
      float fk = float( k );
      vec2 c = vec2( h21( vec2( fi * 1.37 + fk, seed * 1.1 ) ), h21( vec2( fk * 2.11 + fi, seed * 1.7 + 3.0 ) ) );
      vec2 bv = texture( physTex, c ).rg * 1.6;
      float spd = length( bv * vec2( aspect, 1.0 ) );
      float edge = 1.0 - abs( texture( fieldTex, c ).b - 0.5 ) * 2.0;
      float mot = useMotion > 0.5 ? texture( motionTex, c ).r : 1.0;
      if( edge < 0.35 || texture( fxTex, c ).a < 0.6 ) continue;

      vec2 gn = bodyGradient( c );
      vec2 nout = length( gn ) > 1e-5 ? -gn / length( gn ) : vec2( 0.0 );
      // A still body only drips, from its underside, and only now and then; a drip needs no
      // motion there (a still body has none), every other piece does.
      bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
      if( ( mot < 0.3 || spd < 0.15 ) && !drip ) continue;
      if( drip && h21( vec2( fi + 3.0, seed * 2.3 ) ) > 0.25 ) continue;

      vec4 hh = vec4( h21( vec2( fi, seed + 7.0 ) ), h21( vec2( fi + 9.0, seed ) ), h21( vec2( seed, fi * 3.0 ) ),
                      h21( vec2( seed * 0.7, fi + 11.0 ) ) );
      float strong = smoothstep( 0.15, 1.2, spd );
      vec2 B = bv * mInherit * inertia;
      pos = c;
      if( drip )
      {
        vel = vec2( 0.0, -0.05 );
        vz = 0.0;
      }
      else
      {
        vel = B + nout * ( mPop * ( 0.6 + 0.8 * hh.z ) * ( 0.5 + strong ) ) * vec2( 1.0 / aspect, 1.0 ) * inertia +
              ( hh.xy - 0.5 ) * vec2( 0.14 / aspect, 0.14 ) * ( 0.5 + strong );
        // Some fly towards the camera, some away.
        vz = ( hh.w - 0.5 ) * 2.0 * ( mPop * 1.8 + 0.15 ) * ( 0.4 + strong ) * inertia;
      }
      z = 0.0;
      life = 1.0;
      grav = mG >= 0.0 && mG < 0.5 ? 0.02 + 0.12 * hh.x : mG * ( 0.8 + 0.4 * hh.x );
      ang = 0.0;
      spin = ( hh.y - 0.5 ) * 2.0 * mSpin * ( 0.5 + strong );
      tilt = 0.0;
      tspd = ( hh.z - 0.5 ) * 2.0 * ( mSpin * 1.2 + 0.4 ) * ( 0.4 + strong );

      // Many small bits, a few big chunks; a violent move pushes the size towards one end.
      float sMid = ( mSizeMin + mSizeMax ) * 0.5;
      float sizeTarget = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
      size = mix( sMid, sizeTarget, strong * abs( mSizeBy ) ) * ( 0.65 + 0.7 * hh.z );
      size *= exp( ( hh.w - 0.5 ) * 1.9 );
      size = clamp( size, mSizeMin * 0.4, mSizeMax * 2.0 );
      // Light pieces are flung harder, heavy ones lag.
      float massK = clamp( size / max( sMid, 1e-4 ), 0.4, 2.5 );
      if( !drip ) vel = ( vel - B ) / sqrt( massK ) + B * ( 0.7 + 0.6 * fract( hh.y * 5.3 ) );

      lifeS = 0.6 + 0.8 * fract( hh.x * 7.31 + hh.w );
      sd = hh.x * 97.0;
      spawned = 1.0;
      break;
    }
  }

  stage0 = vec4( pos, vel );
  stage1 = vec4( max( life, 0.0 ), grav, ang, spin );
  stage2 = vec4( size, sd, spawned, lifeS );
  stage3 = vec4( z, vz, tilt, tspd );
}

// The debris render's per-piece evaluation, shared by the programs that draw pieces: the
// one-pass render that loops over every piece at every pixel, and the instanced render that
// evaluates each piece only over the pixels it can reach. Shapes: 0 torn flake, 1 faceted
// chip, 2 leaf, 3 drop, 4 cloud, 5 star, 6 spark streak, 7 grain, 8 pixel.
uniform sampler2D fxTex;     // the effect picture, premultiplied
uniform sampler2D atlasTex;  // current atlas of piece pictures
uniform sampler2D s0Tex;     // current piece state, stages 0..3
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float ptime;
// The material row.
uniform float mLife;
uniform float mStretch;
uniform float mExpand;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutA;
uniform float mFlutW;
uniform int mShape;

const float kCameraDistance = 2.0;                  // frame heights
const vec3 kKeyLight = vec3( -0.4472, 0.6202, 0.6202 );  // as Studio_3D's
const vec3 kWhite = vec3( 1.0 );

vec3 unpm( vec4 c, vec3 d )
{
  return c.a > 1e-3 ? c.rgb / c.a : d;
}

// atan that is defined everywhere.
float satan( float y, float x )
{
  return abs( x ) + abs( y ) < 1e-20 ? 0.0 : atan( y, x );
}

vec4 atlasAt( vec2 tile, vec2 w )
{
  return texture( atlasTex, ( tile + w ) / vec2( 12.0, 8.0 ) );
}

// The light bounced in from the surroundings of uv.
vec3 debrisEnvironment( vec2 uv )
{
  vec4 envS = texture( fxTex, uv + vec2( 0.05 / aspect, 0.0 ) ) + texture( fxTex, uv - vec2( 0.05 / aspect, 0.0 ) ) +
              texture( fxTex, uv + vec2( 0.0, 0.05 ) ) + texture( fxTex, uv - vec2( 0.0, 0.05 ) );
  return unpm( envS * 0.25, vec3( 0.0 ) ) * min( envS.a * 0.25 + 0.15, 1.0 );
}

// Piece i at the pixel uv of the output (0..1 over it). Raises floorShadow with the piece's
// contact shadow. True when the piece shows here: c is its premultiplied colour with the
// emission taken out, glow what it emits, inFront whether it lies nearer than the
// performer's plane.
bool debrisPiece( int i, vec2 uv, vec3 env, inout float floorShadow, out vec4 c, out vec3 glow, out bool inFront )
{
  vec2 P = vec2( uv.x * aspect, uv.y );
  vec2 C = vec2( aspect * 0.5, 0.5 );
  c = vec4( 0.0 );
  glow = vec3( 0.0 );
  inFront = false;

  vec4 S0 = pieceStage( s0Tex, i );
  vec4 S2 = pieceStage( s2Tex, i );
  vec4 S3 = pieceStage( s3Tex, i );
  vec2 pos = S0.xy;
  vec2 vel = S0.zw;
  float z = S3.x;
  float tilt = S3.z;

  // Perspective about the frame's centre.
  float persp = kCameraDistance / max( kCameraDistance + z, 0.35 );
  vec2 cp = C + ( vec2( pos.x * aspect, pos.y ) - C ) * persp;
  vec2 vP = vec2( vel.x * aspect, vel.y ) * persp;
  float spd = length( vP );
  float sz0 = S2.r * persp;

  float ext = sz0 * ( 1.0 + mStretch * spd * 8.0 ) * ( 1.0 + mExpand ) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;
  vec2 dp0 = P - cp;

  // Contact shadow on the floor under pieces near it.
  float hgt = pos.y - 0.03;
  if( hgt < 0.2 && uv.y < 0.08 )
  {
    vec2 sp = vec2( P.x - cp.x, ( P.y - 0.03 ) * 5.0 );
    float alive = pieceStage( s1Tex, i ).r >= 0.001 ? 1.0 : 0.0;
    floorShadow = max( floorShadow, exp( -dot( sp, sp ) / max( sz0 * sz0 * 2.0, 1e-6 ) ) *
                                        exp( -max( hgt, 0.0 ) * 12.0 ) * alive * 0.5 );
  }

  if( dot( dp0, dp0 ) > ext * ext ) return false;
  vec4 S1 = pieceStage( s1Tex, i );
  float life = S1.r;
  if( life <= 0.0 ) return false;
  float ang = S1.b;

  float age = ( 1.0 - life ) * mLife;
  float ph = S2.g;
  float endB = 1.0 - smoothstep( 0.0, 0.5, life );
  float sz = sz0 * ( 1.0 + mExpand * ( 1.0 - life ) ) * ( 1.0 + 0.35 * endB );

  // Flutter, then one frame of shutter along the travel.
  vec2 fl = vec2( mFlutA / max( mFlutW, 1e-3 ) * sin( mFlutW * age + ph ), 0.0 ) * persp;
  vec2 dp = dp0 - fl;
  float blurLen = spd * lastDt * 0.5 / max( sz, 1e-4 );
  if( mShape != 3 && mShape != 6 && spd > 1e-4 )
  {
    vec2 e = vP / spd;
    dp -= e * dot( dp, e ) * ( 1.0 - 1.0 / ( 1.0 + blurLen ) );
  }
  // Pixel pieces sit in the centre of the cell of their own size that holds their centre.
  if( mQuant > 0.5 )
  {
    float q = max( sz, 0.004 );
    dp = P - ( floor( cp / q ) + 0.5 ) * q;
  }

  // Orientation in the plane and out of it.
  float a = ang;
  float tl = tilt;
  if( mFlutW > 0.0 )
  {
    a += 0.7 * sin( mFlutW * age + ph * 1.3 );
    tl += 0.9 * sin( mFlutW * 0.7 * age + ph );
  }
  float ct = cos( tl );
  float fore = max( abs( ct ), mShape == 2 ? 0.38 : 0.2 );
  float ca = cos( a );
  float sa = sin( a );
  vec2 l = vec2( ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y ) / sz;
  vec2 lf = vec2( l.x / fore, l.y );
  vec3 n = normalize( vec3( ca * sin( tl ), sa * sin( tl ), ct ) );
  float dif = abs( dot( n, kKeyLight ) );
  float backside = ct < 0.0 ? 0.62 : 1.0;

  vec2 tile = vec2( float( i % 12 ), float( i / 12 ) );
  vec2 tuv = clamp( lf * 0.5 + 0.5, 0.02, 0.98 );
  float emissive = 0.0;
  float thick = 0.0;
  float m;

  if( mShape == 0 )
  {
    float th = satan( lf.y, lf.x );
    float rr = 0.72 + 0.14 * sin( 3.0 * th + ph ) + 0.08 * sin( 5.0 * th + 1.7 * ph );
    float r = length( lf );
    m = 1.0 - smoothstep( rr - 0.06, rr, r );
    thick = smoothstep( rr - 0.12 - ( 1.0 - fore ) * 0.25, rr - 0.04, r ) * 0.35;
    c = atlasAt( tile, tuv );
  }
  else if( mShape == 1 )
  {
    float nn = 3.0 + floor( fract( ph * 0.37 ) * 3.0 );
    float th = satan( lf.y, lf.x ) + ph;
    float rp = cos( 3.14159 / nn ) / cos( mod( th, 6.28318 / nn ) - 3.14159 / nn );
    float r = length( lf );
    m = 1.0 - smoothstep( 0.82 * rp - 0.03, 0.82 * rp, r );
    thick = smoothstep( 0.82 * rp - 0.1 - ( 1.0 - fore ) * 0.35, 0.82 * rp - 0.02, r );
    c = atlasAt( tile, tuv );
    c.rgb += 0.3 * thick * c.a;  // the cut edge catches light
  }
  else if( mShape == 2 )
  {
    float w = 0.42 * pow( max( 1.0 - lf.y * lf.y, 0.0 ), 0.7 );
    m = ( 1.0 - smoothstep( w - 0.05, w, abs( lf.x ) ) ) * ( abs( lf.y ) <= 1.0 ? 1.0 : 0.0 );
    thick = smoothstep( w - 0.1, w - 0.02, abs( lf.x ) ) * 0.25;
    c = atlasAt( tile, tuv );
    c.rgb *= 0.85 + 0.3 * smoothstep( -0.4, 0.4, lf.x );
    c.rgb += vec3( 0.12, 0.14, 0.05 ) * exp( -lf.x * lf.x * 90.0 ) * c.a;  // midrib
  }
  else if( mShape == 3 )
  {
    // A clear drop: a small lit sphere stretched by its speed, its rim reflecting the room.
    vec2 e = spd > 1e-4 ? vP / spd : vec2( 0.0, -1.0 );
    vec2 q = vec2( dot( dp, e ), e.x * dp.y - e.y * dp.x ) / sz;
    q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
    float r = length( q );
    m = 1.0 - smoothstep( 0.85, 1.0, r );
    vec3 body = unpm( atlasAt( tile, vec2( 0.5 ) ), vec3( 0.6 ) );
    vec3 nd = vec3( q * 0.9, sqrt( max( 1.0 - dot( q, q ) * 0.81, 0.0 ) ) );
    float fr = pow( 1.0 - nd.z, 3.0 );
    vec3 col = mix( body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr );
    col += kWhite * pow( max( dot( reflect( -kKeyLight, nd ), vec3( 0.0, 0.0, 1.0 ) ), 0.0 ), 50.0 ) * 1.6;
    c = vec4( col, 0.85 + 0.15 * fr );
  }
  else if( mShape == 4 )
  {
    // A soft three-lobed cloud turning slowly.
    float rot = age * ( 0.6 + 0.4 * fract( ph ) );
    vec2 o1 = vec2( cos( ph + rot ), sin( ph + rot ) ) * 0.45;
    vec2 o2 = vec2( cos( 1.7 * ph - rot ), sin( 1.7 * ph - rot ) ) * 0.4;
    float r = length( l );
    vec2 d1 = l - o1;
    vec2 d2 = l - o2;
    m = ( exp( -r * r * 2.2 ) + 0.7 * exp( -dot( d1, d1 ) * 3.0 ) + 0.6 * exp( -dot( d2, d2 ) * 3.5 ) ) * 0.32;
    c = vec4( unpm( atlasAt( tile, clamp( l * 0.15 + 0.5, 0.02, 0.98 ) ), vec3( 0.5 ) ), 1.0 );
    emissive = mAdditive;
  }
  else if( mShape == 5 )
  {
    // A twinkling star.
    float r = length( l );
    float tw = 0.55 + 0.45 * sin( ptime * ( 14.0 + 10.0 * fract( ph ) ) + ph * 5.0 );
    m = ( exp( -r * r * 14.0 ) +
          ( exp( -abs( l.x ) * 22.0 ) * exp( -l.y * l.y * 1.5 ) + exp( -abs( l.y ) * 22.0 ) * exp( -l.x * l.x * 1.5 ) ) *
              0.5 ) *
        mix( 1.0, tw, mTwinkle );
    c = vec4( mix( unpm( atlasAt( tile, vec2( 0.5 ) ), kWhite ), kWhite, 0.35 ) * 1.6, 1.0 );
    emissive = 1.0;
  }
  else if( mShape == 6 )
  {
    // A streak along the travel that cools from white through orange to red.
    vec2 e = spd > 1e-4 ? vP / spd : vec2( 0.0, 1.0 );
    vec2 q = vec2( dot( dp, e ), e.x * dp.y - e.y * dp.x ) / sz;
    float len = 1.0 + mStretch * spd * 14.0 + blurLen;
    float along = clamp( q.x / len, -1.0, 0.3 );
    m = exp( -q.y * q.y * 6.0 ) * smoothstep( -1.0, -0.2, along ) * ( 1.0 - smoothstep( 0.0, 0.3, q.x / len ) );
    m *= mix( 1.0, 0.7 + 0.3 * sin( ptime * 30.0 + ph * 7.0 ), mTwinkle );
    float cool = smoothstep( 0.0, 1.0, age / max( mLife, 1e-3 ) );
    vec3 hot = mix( unpm( atlasAt( tile, vec2( 0.5 ) ), vec3( 1.0, 0.7, 0.3 ) ), vec3( 1.0, 0.95, 0.8 ), 0.4 ) * 1.8;
    c = vec4( mix( hot, vec3( 1.0, 0.35, 0.08 ), cool * 0.6 ), 1.0 );
    emissive = 1.0;
  }
  else if( mShape == 7 )
  {
    m = 1.0 - smoothstep( 0.7, 1.0, length( l ) );
    c = vec4( unpm( atlasAt( tile, vec2( 0.5 ) ), vec3( 0.7 ) ) * ( 0.8 + 0.4 * h21( vec2( float( i ), 3.0 ) ) ), 1.0 );
  }
  else
  {
    // A square pixel that blinks out for some 1/15-second slots.
    if( h21( vec2( float( i ), floor( ptime * 15.0 ) ) ) < 0.18 ) return false;
    vec2 lq = dp / sz;
    float s = max( abs( lq.x ), abs( lq.y ) );
    m = s <= 0.7 ? 1.0 : 0.0;
    thick = s >= 0.55 ? 0.4 : 0.0;
    c = atlasAt( tile, clamp( lq * 0.5 + 0.5, 0.02, 0.98 ) );
  }

  // Lit like a flat object in the room: key light, bounce from the surroundings and from
  // the floor; the side face in shade; shiny shapes get a highlight.
  if( emissive < 0.5 && mShape != 3 )
  {
    vec3 alb = unpm( c, vec3( 0.5 ) );
    float nearFloor = exp( -max( pos.y - 0.03, 0.0 ) * 10.0 );
    vec3 floorBounce = unpm( texture( fxTex, vec2( uv.x, 0.04 ) ), env ) * 0.25 * nearFloor;
    vec3 col = alb * ( 0.34 + 0.8 * dif ) * backside + env * alb * 0.45 + floorBounce * alb;
    col = mix( col, col * 0.55, thick );
    if( mShape == 1 || mShape == 8 )
      col += kWhite * pow( max( dot( reflect( -kKeyLight, n ), vec3( 0.0, 0.0, 1.0 ) ), 0.0 ), 40.0 ) * 0.8;
    c = vec4( min( col, 1.0 ) * c.a, c.a );
  }

  c.rgb *= 0.72 + 0.56 * fract( ph * 3.17 );  // variety
  if( mShape == 4 )
  {
    float grow = 1.0 + mExpand * ( 1.0 - life );
    m /= grow * grow;  // the same mass over a bigger area
  }
  if( mShape == 5 ) m += 0.18 / ( 1.0 + dot( l, l ) * 10.0 );  // halo

  // The edges soften into a blur as the piece fades.
  float rb = length( lf );
  float blob = exp( -rb * rb * 1.6 ) * 0.85;
  m = mix( m, min( m, blob ) + blob * 0.35, endB ) * ( 1.0 - 0.85 * endB );

  // Depth of field; far pieces are dimmer.
  float dof = clamp( abs( z ) * 0.35, 0.0, 0.6 );
  m *= 1.0 - dof * 0.35;
  if( z > 0.0 ) c.rgb *= 1.0 - clamp( z * 0.18, 0.0, 0.45 );

  m *= smoothstep( 0.0, 0.3, life ) / ( 1.0 + blurLen * 0.3 );
  if( m <= 0.001 ) return false;

  inFront = z < -0.05;
  glow = vec3( 0.0 );
  if( emissive > 0.0 )
  {
    glow = c.rgb * m * emissive;
    c *= 1.0 - emissive;
  }
  c *= m;
  return true;
}

// The pieces' layers over the effect picture f: pieces behind (with their glow and the floor
// shadow) show only through f's transparent parts, pieces in front lie over it. The result
// is valid premultiplied colour even where the glow exceeds 1.
vec4 debrisCompose( vec4 f, vec4 front, vec4 back, vec3 glowF, vec3 glowB, float floorShadow )
{
  vec4 gB = vec4( glowB, clamp( max( glowB.r, max( glowB.g, glowB.b ) ), 0.0, 1.0 ) );
  vec4 gF = vec4( glowF, clamp( max( glowF.r, max( glowF.g, glowF.b ) ), 0.0, 1.0 ) );
  vec4 behind = back + gB * ( 1.0 - back.a );
  behind += vec4( 0.0, 0.0, 0.0, floorShadow ) * ( 1.0 - behind.a );
  vec4 res = f + behind * ( 1.0 - f.a );
  vec4 infront = front + gF * ( 1.0 - front.a );
  vec4 o = infront + res * ( 1.0 - infront.a );
  float alpha = clamp( o.a, 0.0, 1.0 );
  return vec4( clamp( o.rgb, vec3( 0.0 ), vec3( alpha ) ), alpha );
}

#version 410 core
// One pass of the segmentation network. The unit puts the pass's defines after the version
// line: its kind (KIND_INPUT, KIND_CONV, KIND_DEPTHWISE, KIND_MEAN, KIND_TRANSPOSE,
// KIND_APPLY; POINTWISE for a 1x1 convolution of stride 1, KERNEL_W, KERNEL_H and STRIDE for
// the others), how it reads its input (A_UP, HAS_SCALE, HAS_B, B_UP), what follows the sum
// (ACTIVATION 0 none, 1 relu, 2 hard-swish, 3 logistic; HAS_RESIDUAL) and, for passes with
// weights, BLOCK_VEC4S.
//
// A tensor of C channels on a W x H plane is stored as ceil(C / 4) tiles of W x H texels side
// by side, four channels per texel, row 0 the top of the picture. One fragment makes the four
// channels of its tile at its texel.
// A pass that leaves a define out takes 0 for it.
#ifndef KIND_INPUT
#define KIND_INPUT 0
#endif
#ifndef KIND_CONV
#define KIND_CONV 0
#endif
#ifndef KIND_DEPTHWISE
#define KIND_DEPTHWISE 0
#endif
#ifndef KIND_MEAN
#define KIND_MEAN 0
#endif
#ifndef KIND_TRANSPOSE
#define KIND_TRANSPOSE 0
#endif
#ifndef KIND_APPLY
#define KIND_APPLY 0
#endif
#ifndef POINTWISE
#define POINTWISE 0
#endif
// The kernel and stride of a convolution, fixed in the program so its loops unroll.
#ifndef KERNEL_W
#define KERNEL_W 1
#endif
#ifndef KERNEL_H
#define KERNEL_H 1
#endif
#ifndef STRIDE
#define STRIDE ivec2( 1, 1 )
#endif
#ifndef A_UP
#define A_UP 0
#endif
#ifndef HAS_SCALE
#define HAS_SCALE 0
#endif
#ifndef HAS_B
#define HAS_B 0
#endif
#ifndef B_UP
#define B_UP 0
#endif
#ifndef ACTIVATION
#define ACTIVATION 0
#endif
#ifndef HAS_RESIDUAL
#define HAS_RESIDUAL 0
#endif
#ifndef BLOCK_VEC4S
#define BLOCK_VEC4S 0
#endif

out vec4 fragColor;

#if KIND_INPUT
// The picture, stretched to the network's input, top row first, as straight RGB in 0..1.
uniform sampler2D picture;
uniform vec2 maxUV;
uniform vec2 netSize;
#else
uniform sampler2D srcA;    // the read's first buffer
uniform ivec2 aPlane;      // its plane, width x height
uniform sampler2D srcB;    // the buffer added after the scale
uniform ivec2 bPlane;
uniform sampler2D srcScale;  // 1 x 1 buffer: one scale per channel
uniform sampler2D residualTex;
uniform ivec2 inPlane;   // the plane the pass reads (after any upsampling)
uniform int inGroups;    // tiles of the read
uniform ivec2 outPlane;  // the plane the pass writes
uniform ivec2 pad;       // zeros before: left, top
uniform int biasOffset;  // vec4 index of the biases in the weight block
#endif

#if BLOCK_VEC4S
layout( std140 ) uniform NetWeights
{
  vec4 w[ BLOCK_VEC4S ];
};
#endif

#if !KIND_INPUT
vec4 tileAt( sampler2D t, ivec2 plane, int g, ivec2 p )
{
  return texelFetch( t, ivec2( g * plane.x + p.x, p.y ), 0 );
}

// The x2 bilinear upsampling with half-pixel centres: output texel p sits at (p + 0.5) / 2
// - 0.5 in the source, the edge texel repeated beyond the plane.
vec4 upAt( sampler2D t, ivec2 plane, int g, ivec2 p )
{
  vec2 s = ( vec2( p ) + 0.5 ) * 0.5 - 0.5;
  vec2 f = floor( s );
  vec2 k = s - f;
  ivec2 lo = clamp( ivec2( f ), ivec2( 0 ), plane - 1 );
  ivec2 hi = clamp( ivec2( f ) + 1, ivec2( 0 ), plane - 1 );
  vec4 top = mix( tileAt( t, plane, g, lo ), tileAt( t, plane, g, ivec2( hi.x, lo.y ) ), k.x );
  vec4 bottom = mix( tileAt( t, plane, g, ivec2( lo.x, hi.y ) ), tileAt( t, plane, g, hi ), k.x );
  return mix( top, bottom, k.y );
}

// Tile g of the tensor the pass reads, at p inside inPlane.
vec4 readIn( int g, ivec2 p )
{
#if A_UP
  vec4 v = upAt( srcA, aPlane, g, p );
#else
  vec4 v = tileAt( srcA, aPlane, g, p );
#endif
#if HAS_SCALE
  v *= texelFetch( srcScale, ivec2( g, 0 ), 0 );
#endif
#if HAS_B
#if B_UP
  v += upAt( srcB, bPlane, g, p );
#else
  v += tileAt( srcB, bPlane, g, p );
#endif
#endif
  return v;
}

bool inside( ivec2 p )
{
  return all( greaterThanEqual( p, ivec2( 0 ) ) ) && all( lessThan( p, inPlane ) );
}

#if BLOCK_VEC4S
mat4 weightMatrix( int first )
{
  return mat4( w[ first ], w[ first + 1 ], w[ first + 2 ], w[ first + 3 ] );
}
#endif
#endif

vec4 activate( vec4 x )
{
#if ACTIVATION == 1
  return max( x, 0.0 );
#elif ACTIVATION == 2
  return x * clamp( x + 3.0, 0.0, 6.0 ) / 6.0;
#elif ACTIVATION == 3
  // Final logits reach several hundred: exp stays finite within +-80.
  return 1.0 / ( 1.0 + exp( -clamp( x, -80.0, 80.0 ) ) );
#else
  return x;
#endif
}

void main()
{
  ivec2 q = ivec2( gl_FragCoord.xy );
#if KIND_INPUT
  // Four taps a quarter of a network texel apart, so a large picture is averaged rather
  // than point-sampled; row 0 of the network is the top of the picture.
  vec2 cell = 1.0 / netSize;
  vec2 centre = vec2( ( float( q.x ) + 0.5 ) * cell.x, 1.0 - ( float( q.y ) + 0.5 ) * cell.y );
  vec3 sum = vec3( 0.0 );
  for( int k = 0; k < 4; ++k )
  {
    vec2 o = vec2( ( k & 1 ) == 0 ? -0.25 : 0.25, k < 2 ? -0.25 : 0.25 ) * cell;
    vec4 c = textureLod( picture, fxInputCoord( picture, maxUV, centre + o ), 0.0 );
    sum += c.a > 0.0001 ? clamp( c.rgb / c.a, 0.0, 1.0 ) : vec3( 0.0 );
  }
  fragColor = vec4( sum * 0.25, 0.0 );
#else
  int g = q.x / outPlane.x;
  ivec2 p = ivec2( q.x - g * outPlane.x, q.y );
  vec4 acc = vec4( 0.0 );
#if KIND_CONV && POINTWISE
  // 1x1, stride 1: the kernel loops and the padding checks drop out.
  acc = w[ biasOffset + g ];
  int first = g * inGroups * 4;
  for( int i = 0; i < inGroups; ++i )
    acc += weightMatrix( first + 4 * i ) * readIn( i, p );
#elif KIND_CONV
  const int taps = KERNEL_W * KERNEL_H;
  acc = w[ biasOffset + g ];
  for( int ky = 0; ky < KERNEL_H; ++ky )
  {
    for( int kx = 0; kx < KERNEL_W; ++kx )
    {
      ivec2 s = p * STRIDE + ivec2( kx, ky ) - pad;
      if( !inside( s ) )
        continue;
      int first = ( ( g * taps + ky * KERNEL_W + kx ) * inGroups ) * 4;
      for( int i = 0; i < inGroups; ++i )
        acc += weightMatrix( first + 4 * i ) * readIn( i, s );
    }
  }
#elif KIND_DEPTHWISE
  const int taps = KERNEL_W * KERNEL_H;
  acc = w[ biasOffset + g ];
  for( int ky = 0; ky < KERNEL_H; ++ky )
  {
    for( int kx = 0; kx < KERNEL_W; ++kx )
    {
      ivec2 s = p * STRIDE + ivec2( kx, ky ) - pad;
      if( inside( s ) )
        acc += w[ g * taps + ky * KERNEL_W + kx ] * readIn( g, s );
    }
  }
#elif KIND_TRANSPOSE
  // Each input texel writes a 2 x 2 block: this texel is tap (p mod 2) of texel p / 2.
  ivec2 s = p / 2;
  int tap = ( p.y - 2 * s.y ) * 2 + ( p.x - 2 * s.x );
  int first = ( ( g * 4 + tap ) * inGroups ) * 4;
  acc = w[ biasOffset + g ];
  for( int i = 0; i < inGroups; ++i )
    acc += weightMatrix( first + 4 * i ) * readIn( i, s );
#elif KIND_MEAN
  for( int y = 0; y < inPlane.y; ++y )
    for( int x = 0; x < inPlane.x; ++x )
      acc += readIn( g, ivec2( x, y ) );
  acc /= float( inPlane.x * inPlane.y );
#else
  acc = readIn( g, p );
#endif
  acc = activate( acc );
#if HAS_RESIDUAL
  acc += tileAt( residualTex, outPlane, g, p );
#endif
  fragColor = acc;
#endif
}

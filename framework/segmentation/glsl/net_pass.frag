#version 410 core
// One pass of the segmentation network. The unit puts the pass's defines after the version
// line: its kind (KIND_INPUT, KIND_CONV, KIND_DEPTHWISE, KIND_MEAN, KIND_TRANSPOSE,
// KIND_APPLY; POINTWISE for a 1x1 convolution of stride 1, KERNEL_W, KERNEL_H and STRIDE for
// the others; for KIND_EXCITE, HIDDEN_ACTIVATION), the attachments of the buffers it reads (A_IN) and writes (A_OUT), how it reads
// its input (A_UP, HAS_SCALE, HAS_B, B_UP), what follows the sum (ACTIVATION 0 none, 1 relu,
// 2 hard-swish, 3 logistic; HAS_RESIDUAL), for passes with weights BLOCK_VEC4S, IN_COLUMNS
// (the read's columns, fixed in the program where it is given, so their loop unrolls) and
// MEAN_IN (a pass on a 1x1 plane that averages its read over the whole read plane first).
//
// A buffer of C channels on a W x H plane is up to four textures (attachments) of four
// channels a texel; channel group g lives in attachment g % 4, in column g / 4 of tiles of
// W x H texels side by side, row 0 the top of the picture. One fragment makes the groups of
// its column at its texel, one per attachment.

// A pass that leaves a define out takes its default.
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
#ifndef KIND_EXCITE
#define KIND_EXCITE 0
#endif
#ifndef HIDDEN_ACTIVATION
#define HIDDEN_ACTIVATION 0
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
#ifndef A_IN
#define A_IN 1
#endif
#ifndef A_OUT
#define A_OUT 1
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
#ifndef IN_COLUMNS
#define IN_COLUMNS 0
#endif
#ifndef MEAN_IN
#define MEAN_IN 0
#endif
// 1: the buffers are unfiltered and the upsampling reads filter here (no float-linear
// filtering in the context).
#ifndef SHADER_FILTER
#define SHADER_FILTER 0
#endif

layout( location = 0 ) out vec4 fragColor0;
#if A_OUT > 1
layout( location = 1 ) out vec4 fragColor1;
#endif
#if A_OUT > 2
layout( location = 2 ) out vec4 fragColor2;
#endif
#if A_OUT > 3
layout( location = 3 ) out vec4 fragColor3;
#endif

#if KIND_INPUT
// The picture as the network's input, top row first, as straight RGB in 0..1: it fills
// inputRect (x0, y0, x1, y1 in network texels, row 0 the top; texels whose centre lies
// outside are 0). A network texel that covers several picture texels is their average, each
// weighted by the share of the texel it covers; one that covers less than a texel is the
// bilinear read at its centre; at the picture's own size it is the picture's texel.
uniform sampler2D picture;  // the host's texture, bottom row first
uniform vec2 maxUV;         // its used part, from the origin
uniform vec4 inputRect;
#else
uniform sampler2D srcA[ A_IN ];  // the read's first buffer
uniform ivec2 aPlane;            // its plane, width x height
uniform int aStride;             // texels from one of its columns to the next
#if HAS_B
uniform sampler2D srcB[ A_IN ];  // the buffer added after the scale
uniform ivec2 bPlane;
uniform int bStride;
#endif
#if HAS_SCALE
uniform sampler2D srcScale[ A_IN ];  // 1 x 1 planes: one scale per channel
uniform int scaleStride;
#endif
#if HAS_RESIDUAL
uniform sampler2D residualTex[ A_OUT ];
#endif
uniform ivec2 inPlane;   // the plane the pass reads (after any upsampling)
#if IN_COLUMNS > 0
const int inColumns = IN_COLUMNS;  // fixed, so the loop over the read's columns unrolls
#else
uniform int inColumns;  // columns of the read
#endif
uniform ivec2 outPlane;  // the plane the pass writes
uniform int outStride;   // and its column stride
uniform ivec2 pad;       // zeros before: left, top
uniform int biasOffset;  // vec4 index of the biases in the weight block
uniform ivec2 window;    // a mean's window of the read plane, and the scale of its sums
uniform float sumScale;
#if KIND_EXCITE
uniform int hiddenGroups;      // the first layer's output, padded to whole columns
uniform int hiddenBiasOffset;  // vec4 index of its biases
uniform int secondOffset;      // vec4 index of the second layer's mat4s
#endif
#endif

#if BLOCK_VEC4S
layout( std140 ) uniform NetWeights
{
  vec4 w[ BLOCK_VEC4S ];
};

mat4 weightMatrix( int first )
{
  return mat4( w[ first ], w[ first + 1 ], w[ first + 2 ], w[ first + 3 ] );
}
#endif

#if KIND_INPUT
// At most this many picture texels are read along each axis of a network texel; a footprint
// wider than that (a picture more than 16 times the network's input across) is read at this
// many texels spread evenly over it.
const int kMaxTaps = 16;

// What one network texel reads of the picture along one axis: `count` texels, the first
// `first`, each weighted by the length of [lo, hi] it covers (picture texels, 0 the picture's
// edge); `spread`: kMaxTaps texels `step` apart over [lo, hi], each weighted by `step`. The
// weights add up to hi - lo, which the sum is divided by once.
struct Footprint
{
  float lo;
  float hi;
  float step;
  int first;
  int count;
  bool spread;
};

// Network texel q of an axis whose input rectangle runs from rectLo to rectHi, onto a picture
// of `texels` texels. Its footprint is the picture under it, at least a texel wide (a picture
// smaller than the input is read bilinearly at the texel's centre, which is a one-texel box
// there), and kept inside the picture, so nothing beyond its used part is read.
Footprint footprintOf( float q, float rectLo, float rectHi, int texels )
{
  float n = float( texels );
  float across = max( rectHi - rectLo, 1e-6 );
  float width = max( n / across, 1.0 );
  float lo = clamp( ( q + 0.5 - rectLo ) * n / across - 0.5 * width, 0.0, max( n - width, 0.0 ) );
  float hi = min( lo + width, n );
  // Texels the footprint only grazes (by rounding, at a boundary that is exact in the
  // picture's own numbers) are left out.
  int first = int( floor( lo + 1e-4 ) );
  int last = max( int( ceil( hi - 1e-4 ) ) - 1, first );
  Footprint f;
  f.lo = max( lo, float( first ) );
  f.hi = min( hi, float( last + 1 ) );
  f.step = ( f.hi - f.lo ) / float( kMaxTaps );
  f.first = first;
  f.count = last - first + 1;
  f.spread = f.count > kMaxTaps;
  if( f.spread )
    f.count = kMaxTaps;
  return f;
}

int tapTexel( Footprint f, int t )
{
  return f.spread ? int( f.lo + ( float( t ) + 0.5 ) * f.step ) : f.first + t;
}

float tapWeight( Footprint f, int t )
{
  float i = float( f.first + t );
  return f.spread ? f.step : min( f.hi, i + 1.0 ) - max( f.lo, i );
}
#else
// Where texel p of column `column` lies in a buffer's textures.
ivec2 tileTexel( int stride, int column, ivec2 p )
{
  return ivec2( column * stride + p.x, p.y );
}

// The x2 bilinear upsampling with half-pixel centres: output texel p sits at (p + 0.5) / 2
// - 0.5 in the source, the edge texel repeated beyond the plane. This is where the filtered
// read takes it (in texels): the output texel's centre, kept inside the tile so that a column
// never blends with its neighbour (at a clamped centre the outer texel weighs nothing).
vec2 upTexel( ivec2 plane, int stride, int column, ivec2 p )
{
  vec2 s = clamp( ( vec2( p ) + 0.5 ) * 0.5, vec2( 0.5 ), vec2( plane ) - 0.5 );
  s.x += float( column * stride );
  return s;
}

// Attachment k of each buffer a pass reads. Sampler arrays are indexed by constants only
// (GLSL ES allows nothing else), so each of these names every sampler by a constant; wherever
// the loops over attachments unroll, k is a constant too and the choice folds away.
vec4 fetchA( int k, ivec2 t )
{
#if A_IN > 3
  if( k == 3 )
    return texelFetch( srcA[ 3 ], t, 0 );
#endif
#if A_IN > 2
  if( k == 2 )
    return texelFetch( srcA[ 2 ], t, 0 );
#endif
#if A_IN > 1
  if( k == 1 )
    return texelFetch( srcA[ 1 ], t, 0 );
#endif
  return texelFetch( srcA[ 0 ], t, 0 );
}

#if SHADER_FILTER
// The bilinear read done here from four exact fetches, for contexts that cannot filter 32-bit
// floats: t in texels, the edge texel repeated beyond the texture as clamp-to-edge does.
vec4 filterA( int k, vec2 t )
{
  ivec2 last = textureSize( srcA[ 0 ], 0 ) - 1;
  vec2 p = t - 0.5;
  vec2 f = fract( p );
  ivec2 lo = clamp( ivec2( floor( p ) ), ivec2( 0 ), last );
  ivec2 hi = clamp( ivec2( floor( p ) ) + 1, ivec2( 0 ), last );
  vec4 bottom = mix( fetchA( k, lo ), fetchA( k, ivec2( hi.x, lo.y ) ), f.x );
  vec4 top = mix( fetchA( k, ivec2( lo.x, hi.y ) ), fetchA( k, hi ), f.x );
  return mix( bottom, top, f.y );
}
#else
vec4 filterA( int k, vec2 t )
{
  vec2 uv = t / vec2( textureSize( srcA[ 0 ], 0 ) );
#if A_IN > 3
  if( k == 3 )
    return textureLod( srcA[ 3 ], uv, 0.0 );
#endif
#if A_IN > 2
  if( k == 2 )
    return textureLod( srcA[ 2 ], uv, 0.0 );
#endif
#if A_IN > 1
  if( k == 1 )
    return textureLod( srcA[ 1 ], uv, 0.0 );
#endif
  return textureLod( srcA[ 0 ], uv, 0.0 );
}
#endif

#if HAS_B
vec4 fetchB( int k, ivec2 t )
{
#if A_IN > 3
  if( k == 3 )
    return texelFetch( srcB[ 3 ], t, 0 );
#endif
#if A_IN > 2
  if( k == 2 )
    return texelFetch( srcB[ 2 ], t, 0 );
#endif
#if A_IN > 1
  if( k == 1 )
    return texelFetch( srcB[ 1 ], t, 0 );
#endif
  return texelFetch( srcB[ 0 ], t, 0 );
}

#if SHADER_FILTER
vec4 filterB( int k, vec2 t )
{
  ivec2 last = textureSize( srcB[ 0 ], 0 ) - 1;
  vec2 p = t - 0.5;
  vec2 f = fract( p );
  ivec2 lo = clamp( ivec2( floor( p ) ), ivec2( 0 ), last );
  ivec2 hi = clamp( ivec2( floor( p ) ) + 1, ivec2( 0 ), last );
  vec4 bottom = mix( fetchB( k, lo ), fetchB( k, ivec2( hi.x, lo.y ) ), f.x );
  vec4 top = mix( fetchB( k, ivec2( lo.x, hi.y ) ), fetchB( k, hi ), f.x );
  return mix( bottom, top, f.y );
}
#else
vec4 filterB( int k, vec2 t )
{
  vec2 uv = t / vec2( textureSize( srcB[ 0 ], 0 ) );
#if A_IN > 3
  if( k == 3 )
    return textureLod( srcB[ 3 ], uv, 0.0 );
#endif
#if A_IN > 2
  if( k == 2 )
    return textureLod( srcB[ 2 ], uv, 0.0 );
#endif
#if A_IN > 1
  if( k == 1 )
    return textureLod( srcB[ 1 ], uv, 0.0 );
#endif
  return textureLod( srcB[ 0 ], uv, 0.0 );
}
#endif
#endif

#if HAS_SCALE
vec4 fetchScale( int k, ivec2 t )
{
#if A_IN > 3
  if( k == 3 )
    return texelFetch( srcScale[ 3 ], t, 0 );
#endif
#if A_IN > 2
  if( k == 2 )
    return texelFetch( srcScale[ 2 ], t, 0 );
#endif
#if A_IN > 1
  if( k == 1 )
    return texelFetch( srcScale[ 1 ], t, 0 );
#endif
  return texelFetch( srcScale[ 0 ], t, 0 );
}
#endif

#if HAS_RESIDUAL
vec4 fetchResidual( int k, ivec2 t )
{
#if A_OUT > 3
  if( k == 3 )
    return texelFetch( residualTex[ 3 ], t, 0 );
#endif
#if A_OUT > 2
  if( k == 2 )
    return texelFetch( residualTex[ 2 ], t, 0 );
#endif
#if A_OUT > 1
  if( k == 1 )
    return texelFetch( residualTex[ 1 ], t, 0 );
#endif
  return texelFetch( residualTex[ 0 ], t, 0 );
}
#endif

// Group 4 * column + k of the tensor the pass reads, at p inside inPlane.
vec4 readAt( int column, int k, ivec2 p )
{
#if A_UP
  vec4 v = filterA( k, upTexel( aPlane, aStride, column, p ) );
#else
  vec4 v = fetchA( k, tileTexel( aStride, column, p ) );
#endif
#if HAS_SCALE
  v *= fetchScale( k, tileTexel( scaleStride, column, ivec2( 0 ) ) );
#endif
#if HAS_B
#if B_UP
  v += filterB( k, upTexel( bPlane, bStride, column, p ) );
#else
  v += fetchB( k, tileTexel( bStride, column, p ) );
#endif
#endif
  return v;
}

#if MEAN_IN
// The read averaged over its whole plane (the window): what a pass on a 1x1 plane reads.
vec4 readIn( int column, int k, ivec2 p )
{
  vec4 sum = vec4( 0.0 );
  for( int y = 0; y < window.y; ++y )
    for( int x = 0; x < window.x; ++x )
      sum += readAt( column, k, ivec2( x, y ) );
  return sum * sumScale;
}
#else
vec4 readIn( int column, int k, ivec2 p )
{
  return readAt( column, k, p );
}
#endif

bool inside( ivec2 p )
{
  return all( greaterThanEqual( p, ivec2( 0 ) ) ) && all( lessThan( p, inPlane ) );
}
#endif

// Activation `kind` (a constant wherever it is called): 0 none, 1 relu, 2 hard-swish,
// 3 logistic.
vec4 activateAs( vec4 x, int kind )
{
  if( kind == 1 )
    return max( x, 0.0 );
  if( kind == 2 )
    return x * clamp( x + 3.0, 0.0, 6.0 ) / 6.0;
  // Final logits reach several hundred: exp stays finite within +-80.
  if( kind == 3 )
    return 1.0 / ( 1.0 + exp( -clamp( x, -80.0, 80.0 ) ) );
  return x;
}

vec4 activate( vec4 x )
{
  return activateAs( x, ACTIVATION );
}

void main()
{
  ivec2 q = ivec2( gl_FragCoord.xy );
#if KIND_INPUT
  // The used part in whole texels (maxUV is that over the allocated size).
  ivec2 allocated = textureSize( picture, 0 );
  ivec2 pictureSize = max( min( ivec2( round( vec2( allocated ) * maxUV ) ), allocated ), ivec2( 1 ) );
  Footprint alongX = footprintOf( float( q.x ), inputRect.x, inputRect.z, pictureSize.x );
  Footprint alongY = footprintOf( float( q.y ), inputRect.y, inputRect.w, pictureSize.y );
  vec2 centre = vec2( q ) + 0.5;
  if( any( lessThan( centre, inputRect.xy ) ) || any( greaterThanEqual( centre, inputRect.zw ) ) )
  {
    alongX.count = 0;
    alongY.count = 0;
  }
  // Whole texels, weighted exactly: a filtered read would round its sum to the texture's
  // 8 bits on some renderers (llvmpipe among them).
  vec3 sum = vec3( 0.0 );
  for( int j = 0; j < alongY.count; ++j )
  {
    // Row j of the footprint, counted from the top of the picture.
    int row = pictureSize.y - 1 - tapTexel( alongY, j );
    vec3 line = vec3( 0.0 );
    for( int i = 0; i < alongX.count; ++i )
    {
      vec4 c = texelFetch( picture, ivec2( tapTexel( alongX, i ), row ), 0 );
      line += tapWeight( alongX, i ) * ( c.a > 0.0001 ? clamp( c.rgb / c.a, 0.0, 1.0 ) : vec3( 0.0 ) );
    }
    sum += tapWeight( alongY, j ) * line;
  }
  fragColor0 = vec4( sum / ( ( alongX.hi - alongX.lo ) * ( alongY.hi - alongY.lo ) ), 0.0 );
#else
  int column = q.x / outStride;
  ivec2 p = ivec2( q.x - column * outStride, q.y );
  if( p.x >= outPlane.x )
  {
    // Between columns: never read.
    fragColor0 = vec4( 0.0 );
#if A_OUT > 1
    fragColor1 = vec4( 0.0 );
#endif
#if A_OUT > 2
    fragColor2 = vec4( 0.0 );
#endif
#if A_OUT > 3
    fragColor3 = vec4( 0.0 );
#endif
    return;
  }
  vec4 acc[ A_OUT ];
#if KIND_CONV || KIND_TRANSPOSE
#if KIND_TRANSPOSE
  // Each input texel writes a 2 x 2 block: this texel is tap (p mod 2) of texel p / 2.
  const int taps = 4;
  ivec2 at = p / 2;
  int tapOf = ( p.y - 2 * at.y ) * 2 + ( p.x - 2 * at.x );
#else
  const int taps = KERNEL_W * KERNEL_H;
#endif
  for( int k = 0; k < A_OUT; ++k )
    acc[ k ] = w[ biasOffset + 4 * column + k ];
#if KIND_TRANSPOSE
  {
    ivec2 s = at;
    int tap = tapOf;
#elif POINTWISE
  {
    ivec2 s = p;
    const int tap = 0;
#else
  for( int tap = 0; tap < taps; ++tap )
  {
    ivec2 s = p * STRIDE + ivec2( tap % KERNEL_W, tap / KERNEL_W ) - pad;
    if( !inside( s ) )
      continue;
#endif
    for( int ci = 0; ci < inColumns; ++ci )
    {
      vec4 v[ A_IN ];
      for( int k = 0; k < A_IN; ++k )
        v[ k ] = readIn( ci, k, s );
      for( int ko = 0; ko < A_OUT; ++ko )
      {
        // mat4 ((g * taps + tap) * inGroups + i), g and i the groups' indices, inGroups the
        // read's groups padded to whole columns.
        int first = ( ( ( 4 * column + ko ) * taps + tap ) * inColumns * A_IN + A_IN * ci ) * 4;
        for( int k = 0; k < A_IN; ++k )
          acc[ ko ] += weightMatrix( first + 4 * k ) * v[ k ];
      }
    }
  }
#elif KIND_DEPTHWISE
  const int taps = KERNEL_W * KERNEL_H;
  for( int k = 0; k < A_OUT; ++k )
    acc[ k ] = w[ biasOffset + 4 * column + k ];
  for( int tap = 0; tap < taps; ++tap )
  {
    ivec2 s = p * STRIDE + ivec2( tap % KERNEL_W, tap / KERNEL_W ) - pad;
    if( !inside( s ) )
      continue;
    for( int k = 0; k < A_OUT; ++k )
      acc[ k ] += w[ ( 4 * column + k ) * taps + tap ] * readIn( column, k, s );
  }
#elif KIND_EXCITE
  // Two 1x1 layers on a 1x1 plane. Each hidden group is made from the whole read and goes
  // straight into this fragment's groups of the second layer, so no array is indexed at run
  // time (some compilers turn that into very long code).
  for( int k = 0; k < A_OUT; ++k )
    acc[ k ] = w[ biasOffset + 4 * column + k ];
#if MEAN_IN
  // The means are taken once: the loops over the read's groups have fixed bounds here
  // (IN_COLUMNS), so they unroll and every index into the array is a constant.
  vec4 means[ IN_COLUMNS * A_IN ];
  for( int ci = 0; ci < inColumns; ++ci )
    for( int k = 0; k < A_IN; ++k )
      means[ ci * A_IN + k ] = readIn( ci, k, ivec2( 0 ) );
#define EXCITE_IN( ci, k ) means[ ( ci ) * A_IN + ( k ) ]
#else
#define EXCITE_IN( ci, k ) readIn( ci, k, ivec2( 0 ) )
#endif
  for( int h = 0; h < hiddenGroups; ++h )
  {
    vec4 hidden = w[ hiddenBiasOffset + h ];
    for( int ci = 0; ci < inColumns; ++ci )
      for( int k = 0; k < A_IN; ++k )
        hidden += weightMatrix( ( h * inColumns * A_IN + A_IN * ci + k ) * 4 ) * EXCITE_IN( ci, k );
    hidden = activateAs( hidden, HIDDEN_ACTIVATION );
    for( int k = 0; k < A_OUT; ++k )
      acc[ k ] += weightMatrix( secondOffset + ( ( 4 * column + k ) * hiddenGroups + h ) * 4 ) * hidden;
  }
#elif KIND_MEAN
  // The sum over this texel's window of the read plane, scaled: the mean of the plane when
  // the window is all of it, or a block's share of that mean.
  ivec2 origin = p * window;
  ivec2 end = min( origin + window, inPlane );
  for( int k = 0; k < A_OUT; ++k )
    acc[ k ] = vec4( 0.0 );
  for( int y = origin.y; y < end.y; ++y )
    for( int x = origin.x; x < end.x; ++x )
      for( int k = 0; k < A_OUT; ++k )
        acc[ k ] += readAt( column, k, ivec2( x, y ) );
  for( int k = 0; k < A_OUT; ++k )
    acc[ k ] *= sumScale;
#else
  for( int k = 0; k < A_OUT; ++k )
    acc[ k ] = readIn( column, k, p );
#endif
  for( int k = 0; k < A_OUT; ++k )
  {
    acc[ k ] = activate( acc[ k ] );
#if HAS_RESIDUAL
    acc[ k ] += fetchResidual( k, tileTexel( outStride, column, p ) );
#endif
  }
  fragColor0 = acc[ 0 ];
#if A_OUT > 1
  fragColor1 = acc[ 1 ];
#endif
#if A_OUT > 2
  fragColor2 = acc[ 2 ];
#endif
#if A_OUT > 3
  fragColor3 = acc[ 3 ];
#endif
#endif
}

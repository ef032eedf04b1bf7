#version 410 core
// The network's mask steadied over time in picture space, as the input stabilisation steadies
// the alpha: each texel moves towards this frame's mask by at least amin, and changes above
// 0.45 pass at once, so someone stepping in is keyed without delay. The destination covers
// exactly the picture, row 0 its top; the network's output is read at the picture's place in
// the network's input (`source`, in the output's texture coordinates, row 0 the top as well).
// The previous steadied mask has this pass's size: its texel under this one is read whole.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D netMask;  // the network's output: foreground probability in r
uniform sampler2D prevTex;
uniform vec4 source;  // x0, y0, x1, y1
uniform float amin;
uniform float warm;

// 1: the network's output is unfiltered (the context cannot filter 32-bit floats) and is read
// filtered here, from four exact fetches, the edge repeated as clamp-to-edge does.
#ifndef SHADER_FILTER
#define SHADER_FILTER 0
#endif

float netMaskAt( vec2 at )
{
#if SHADER_FILTER
  ivec2 last = textureSize( netMask, 0 ) - 1;
  vec2 p = at * vec2( textureSize( netMask, 0 ) ) - 0.5;
  vec2 f = fract( p );
  ivec2 lo = clamp( ivec2( floor( p ) ), ivec2( 0 ), last );
  ivec2 hi = clamp( ivec2( floor( p ) ) + 1, ivec2( 0 ), last );
  float bottom = mix( texelFetch( netMask, lo, 0 ).r, texelFetch( netMask, ivec2( hi.x, lo.y ), 0 ).r, f.x );
  float top = mix( texelFetch( netMask, ivec2( lo.x, hi.y ), 0 ).r, texelFetch( netMask, hi, 0 ).r, f.x );
  return mix( bottom, top, f.y );
#else
  return textureLod( netMask, at, 0.0 ).r;
#endif
}

void main()
{
  ivec2 here = ivec2( gl_FragCoord.xy );
  float c = netMaskAt( mix( source.xy, source.zw, uv ) );
  // A picture holding NaN or infinity can carry it through the network: it counts as nobody,
  // so it never settles in the history (read from the bits: isnan may be folded away).
  if( ( floatBitsToUint( c ) & 0x7f800000u ) == 0x7f800000u )
    c = 0.0;
  c = clamp( c, 0.0, 1.0 );
  float p = texelFetch( prevTex, here, 0 ).r;
  float k = clamp( amin + smoothstep( 0.1, 0.45, abs( c - p ) ), 0.0, 1.0 );
  fragColor = vec4( warm > 0.5 ? p + ( c - p ) * k : c, 0.0, 0.0, 1.0 );
}


// Field storage in 8-bit targets. This renderer reads an RGBA8 texel at about a quarter of
// the cost of a 16- or 32-bit float one, so a field quantity whose range is known is kept as
// a 16-bit fixed-point number over two 8-bit channels, the high byte first: a step of
// 1/65535 of the range, finer than a half float's near 1. Each encoding has one pair of
// functions here, used by every pass that writes or reads it. The decoding is linear in the
// two channels, so a filtered read decodes to the filter of the value; but the filter's own
// precision on 8-bit texels (llvmpipe rounds each blend to an 8-bit step) then limits the
// result to about 8 bits, so a read that needs the full 16 fetches whole texels.

// A value in 0..1 as 16 bits (values beyond are taken at the ends). Each channel is written
// as an exact multiple of 1/255, so storing it loses nothing more.
vec2 fxPack16( float v )
{
  float q = floor( clamp( v, 0.0, 1.0 ) * 65535.0 + 0.5 );
  float high = floor( q * ( 1.0 / 256.0 ) );
  return vec2( high, q - 256.0 * high ) * ( 1.0 / 255.0 );
}

// The value of a pair written by fxPack16: (256 high + low) / 65535 from the bytes read back
// as n / 255, which is 256 / 257 of the high channel and 1 / 257 of the low.
float fxUnpack16( vec2 c )
{
  return dot( c, vec2( 256.0 / 257.0, 1.0 / 257.0 ) );
}

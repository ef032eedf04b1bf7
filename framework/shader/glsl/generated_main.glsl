
// Generated entry point: prepares the coordinate the effect body reads, runs the body, then
// the framework's finishing stages, each compiled in by its define.
void main()
{
  vec2 uv0 = i_uv / maxUV;
  fxUV = i_uv;
  fxUV0 = i_uv;
#if FX_GENERIC_INERTIA
  // Inertial riding: the picture follows the body with lag and overshoot, the displacement
  // low-passed so the body moves as one piece (once per frame at field size, read here
  // filtered), capped, with a dead zone against jitter.
  if( Inertia > 0.0 )
  {
    vec2 Dm = textureLod( inertiaField, clamp( uv0, 0.0, 1.0 ), 0.0 ).rg;
    float dl = length( Dm );
    if( dl > 0.02 )
      Dm *= 0.02 / dl;
    Dm *= smoothstep( 0.0015, 0.005, dl );
    fxUV = i_uv - Dm * Inertia * maxUV;
  }
#endif
  fxMainZel();
#if FX_MAKE_3D
  if( Studio_3D > 0.001 )
    fragColor = make3DPM( fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D );
#endif
#if FX_MOTION_REVEAL
  // Motion reveal: the effect only where the picture moves, the untouched input elsewhere.
  if( Motion_Mode > 0.5 && Motion > 0.001 )
  {
    float mv = smoothstep( 0.02, 0.5, textureLod( revealField, i_uv, 0.0 ).r );
    // Both colours are premultiplied; a weight outside 0..1 (a host sending Motion beyond
    // its range) would push the mix past either and leave rgb above alpha.
    fragColor = mix( srcPM( uv0 ), fragColor, mix( 1.0, mv, clamp( Motion, 0.0, 1.0 ) ) );
  }
#endif
  // The mask view: the mask the effect uses at full resolution, as opaque grey.
  if( Show_Mask > 0.5 )
    fragColor = vec4( vec3( clamp( maskAt( uv0 ), 0.0, 1.0 ) ), 1.0 );
}

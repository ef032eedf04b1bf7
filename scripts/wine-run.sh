#!/usr/bin/env bash
# Runs a Windows program under Wine on a private X server (Mesa's llvmpipe renders the GL),
# returning the program's exit code. One Wine prefix is kept between runs.
set -u
prefix=${TESSERA_WINEPREFIX:-$HOME/.cache/tessera-wine}
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  wine "$@"; rc=$?
  wineserver -w
  exit $rc' wine-run "$@"

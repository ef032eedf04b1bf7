#!/usr/bin/env bash
# Puts the web build together as static files: the module (tessera.js, tessera.wasm) from the
# emscripten build folder, the page from web/, and the licence texts.
#   scripts/make-web.sh BUILD_DIR OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: $0 BUILD_DIR OUT_DIR}
out=${2:?usage: $0 BUILD_DIR OUT_DIR}
for f in "$build/tessera.js" "$build/tessera.wasm"; do
  [ -f "$f" ] || { echo "make-web: $f is missing (build it with make web)" >&2; exit 1; }
done
mkdir -p "$out"
install -m 0644 "$build/tessera.js" "$build/tessera.wasm" "$out/"
install -m 0644 "$here/web/index.html" "$here/web/style.css" "$here/web/app.js" "$out/"
install -m 0644 "$here/LICENSE" "$here/THIRD_PARTY.md" "$out/"
# The commit the files were built from, which the page test holds against the source tree's.
commit=$(git -C "$here" rev-parse HEAD 2>/dev/null || echo unknown)
printf '{"commit": "%s"}\n' "$commit" > "$out/build.json"
echo "web: $(cd "$out" && du -ch -- * | tail -1 | cut -f1) in $out"

#!/usr/bin/env bash
# Packs the release archive from a Windows build folder:
#   scripts/make-dist.sh BUILD_DIR OUT_DIR   ->  OUT_DIR/Zel_TesseraMosaic-<version>-win64.zip
# holding the DLL, README.txt (installing, the parameter guide and the debris materials, cut
# from README.md), LICENSE, THIRD_PARTY.md and SHA256SUMS. The same inputs give the same bytes:
# files in a fixed order with fixed dates and modes, no extra attributes.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: $0 BUILD_DIR OUT_DIR}
out=${2:?usage: $0 BUILD_DIR OUT_DIR}

version=$(sed -n 's/^#define TESSERA_VERSION "\(.*\)"$/\1/p' "$build/generated/TesseraVersion.h")
[ -n "$version" ] || { echo "make-dist: no version in $build/generated/TesseraVersion.h" >&2; exit 1; }
dll="$build/Zel_TesseraMosaic.dll"
[ -f "$dll" ] || { echo "make-dist: $dll is missing (build the Windows DLL first)" >&2; exit 1; }

name="Zel_TesseraMosaic-$version-win64"
stage="$build/dist-stage"
rm -rf "$stage"
mkdir -p "$stage" "$out"

cp "$dll" "$stage/Zel_TesseraMosaic.dll"
cp "$here/LICENSE" "$stage/LICENSE"
cp "$here/THIRD_PARTY.md" "$stage/THIRD_PARTY.md"
"$here/scripts/readme-txt.sh" "$here/README.md" "$version" > "$stage/README.txt"

# Windows line ends for the texts a VJ opens in Notepad.
for f in README.txt LICENSE THIRD_PARTY.md; do
  sed -i 's/$/\r/' "$stage/$f"
done

files=(Zel_TesseraMosaic.dll README.txt LICENSE THIRD_PARTY.md)
(cd "$stage" && sha256sum "${files[@]}" > SHA256SUMS)
files+=(SHA256SUMS)

# Fixed modes and dates (zip stores local time: UTC here), no extra fields (-X), no
# directory entries (-D), the list order as given.
(cd "$stage" &&
  chmod 0644 "${files[@]}" &&
  TZ=UTC touch -d '2026-01-01 00:00:00' "${files[@]}" &&
  rm -f "../$name.zip" &&
  TZ=UTC zip -q -X -D -9 "../$name.zip" "${files[@]}")
mv "$build/$name.zip" "$out/$name.zip"
echo "$out/$name.zip"

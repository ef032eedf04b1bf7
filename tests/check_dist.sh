#!/usr/bin/env bash
# The release archive, packed twice from one Windows build: the same bytes both times, the five
# files and nothing else, checksums that match, a DLL with the plugin's two entry points and only
# Windows' own imports, a version resource that reads back as the project version, no link time
# stamp, and a README.txt with the sections a VJ needs.
#   tests/check_dist.sh BUILD_DIR SOURCE_DIR OBJDUMP WINDRES
set -euo pipefail
build=$1 source=$2 objdump=$3 windres=$4
work="$build/dist-test"
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(sed -n 's/^#define TESSERA_VERSION "\(.*\)"$/\1/p' "$build/generated/TesseraVersion.h")
[ -n "$version" ] || fail "no version in the build's TesseraVersion.h"
first=$("$source/scripts/make-dist.sh" "$build" "$work/one")
sleep 1  # a packer that stamped the time would now write another second
second=$("$source/scripts/make-dist.sh" "$build" "$work/two")
[ "$(basename "$first")" = "Zel_TesseraMosaic-$version-win64.zip" ] || fail "archive named $first"
cmp "$first" "$second" || fail "two packs of the same build differ"

listing=$(unzip -Z1 "$first" | tr '\n' ' ')
[ "$listing" = "Zel_TesseraMosaic.dll README.txt LICENSE THIRD_PARTY.md SHA256SUMS " ] ||
  fail "the archive holds: $listing"

mkdir "$work/x"
unzip -q "$first" -d "$work/x"
(cd "$work/x" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
[ "$(wc -l < "$work/x/SHA256SUMS")" = 4 ] || fail "SHA256SUMS does not list the four other files"

dll="$work/x/Zel_TesseraMosaic.dll"
cmake -DDLL="$dll" -DOBJDUMP="$objdump" -P "$source/tests/check_dll_exports.cmake" ||
  fail "the DLL's exports or imports"
headers=$("$objdump" -p "$dll")
grep -q "^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970" <<< "$headers" ||
  fail "the DLL carries a link time stamp"

IFS=. read -r major minor patch <<< "$version"
resource=$("$windres" -i "$dll" -O rc)
for want in "FILEVERSION $major, $minor, $patch, 0" "PRODUCTVERSION $major, $minor, $patch, 0" \
            "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
            "VALUE \"ProductName\", \"Tessera Mosaic\"" "VALUE \"FileDescription\", \"Tessera Mosaic" \
            "VALUE \"LegalCopyright\", \"Copyright (c)"; do
  grep -qF "$want" <<< "$resource" || fail "the version resource lacks: $want"
done

readme=$(tr -d '\r' < "$work/x/README.txt")
# Pictures and the notes on how they were made stay in README.md.
grep -qE '!\[|<!--' <<< "$readme" && fail "README.txt holds markdown pictures or comments"
for want in "Zel_TesseraMosaic $version" "Download and install" "Parameters" "Mix Rate (Look)" \
            "Render Scale (Output)" "Debris materials" "Leaf Paper" "Find Person" "Show Mask"; do
  grep -qF "$want" <<< "$readme" || fail "README.txt lacks: $want"
done
grep -q "^MIT License" <(tr -d '\r' < "$work/x/LICENSE") || fail "LICENSE is not the MIT licence"
echo "archive $(basename "$first"): same bytes twice, files, checksums, DLL tables and version fine"

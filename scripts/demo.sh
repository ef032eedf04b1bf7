#!/usr/bin/env bash
# Renders the built-in clip through the plugin with the headless host: four seconds with the
# default parameters as a video (demo.mp4) and every tenth frame as PNGs, one contact sheet with
# a tile per treatment and finishing stage, one with a tile per debris material, and a run of
# frames with leaf debris.
#   scripts/demo.sh <build folder> <output folder>
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out"
render="$build/tessera-render"

"$render" --size 960x540 --fps 30 --frames 120 --every 10 --out "$out" --prefix clip \
  --video "$out/demo.mp4"

only() {  # weights with one treatment at 1 and the others at 0
  local on=$1 list="" name
  for name in Dots Lines Blue Cream Orange Keep; do
    list+="$name=$([ "$name" = "$on" ] && echo 1 || echo 0),"
  done
  echo "${list%,}"
}
"$render" --size 480x270 --fps 30 --frames 24 --contact-sheet "$out/contact_sheet.png" \
  --sheet-with-input --sheet-columns 3 \
  --tile "Defaults:" \
  --tile "Dots:$(only Dots)" --tile "Lines:$(only Lines)" --tile "Blue:$(only Blue)" \
  --tile "Cream:$(only Cream)" --tile "Orange:$(only Orange)" --tile "Keep:$(only Keep)" \
  --tile "Studio 3D:Studio_3D=1" --tile "Motion reveal:Motion_Mode=Motion"

# Debris at full amount, a second into the walk: after 36 frames (1.2 s) the first pieces lie
# on the floor and new ones are in the air.
debris_tiles=(--tile "Auto (Digital):Material=Auto")
for material in Fragment Solid "Leaf Paper" Water Viscous "Gas Fire" Light Sparks \
  "Sand Dust" Digital; do
  debris_tiles+=(--tile "$material:Material=$material")
done
"$render" --size 480x270 --fps 30 --start 1 --frames 36 --set Debris=1 \
  --contact-sheet "$out/debris_sheet.png" --sheet-with-input --sheet-columns 4 "${debris_tiles[@]}"
"$render" --size 480x270 --fps 30 --start 1 --frames 36 --every 4 --set Debris=1 \
  --set "Material=Leaf Paper" --out "$out" --prefix debris_leaf
echo "demo: demo.mp4, frames (clip_*, debris_leaf_*), contact_sheet.png and debris_sheet.png written to $out/"

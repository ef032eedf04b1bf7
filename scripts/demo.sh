#!/usr/bin/env bash
# Renders the built-in clip through the plugin with the headless host: a run of frames with
# the default parameters, and one contact sheet with a tile per treatment and finishing stage.
#   scripts/demo.sh <build folder> <output folder>
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out"
render="$build/tessera-render"

"$render" --size 960x540 --fps 30 --frames 60 --every 10 --out "$out" --prefix clip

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
echo "demo: frames and contact_sheet.png written to $out/"

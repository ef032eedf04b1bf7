#!/usr/bin/env bash
# Renders the built-in clip through the plugin with the headless host and writes PNGs.
#   scripts/demo.sh <build folder> <output folder>
set -euo pipefail
build=${1:-build}
out=${2:-out}
mkdir -p "$out"
"$build/tessera-render" --size 960x540 --fps 30 --frames 90 --every 15 \
  --backdrop 202830 --out "$out" --prefix clip
echo "demo: frames written to $out/"

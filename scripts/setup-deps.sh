#!/usr/bin/env bash
# Installs what a Debian 12 machine needs for the project. Idempotent: packages already present
# are skipped, the GLEW source is fetched once.
#   scripts/setup-deps.sh        everything: the Linux build, the demo, the tests and benchmarks,
#                                and the Windows cross build with Wine to run its tests
#                                (TESSERA_NO_WINDOWS=1 leaves the Windows part out)
#   scripts/setup-deps.sh demo   only what `make demo` builds and runs: the Linux plugin and
#                                tessera-render (no test frameworks, no Windows toolchain)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
third="$here/third_party"
mode=${1:-all}
case "$mode" in
  all | demo) ;;
  *) echo "usage: $0 [all|demo]" >&2; exit 2 ;;
esac

# The plugin and tessera-render: GL, GLEW, stb, CLI11, and FFmpeg's libraries for video files.
build_pkgs=(build-essential cmake pkg-config libegl-dev libopengl-dev libgl-dev libglew-dev
            libstb-dev libcli11-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev)
# The tests, the benchmarks and the formatting and shader checks; Mesa's Vulkan drivers for the
# GPU tests that run a second time on zink (OpenGL over the lavapipe software Vulkan driver).
test_pkgs=(libgtest-dev googletest libbenchmark-dev clang-format glslang-tools mesa-vulkan-drivers)
# The Windows build: mingw, Wine and a private X server to run its tests, what fetching and
# unpacking GLEW's source package takes, and zip and unzip for the release archive.
win_pkgs=(g++-mingw-w64-x86-64 wine wine64 xvfb xauth xz-utils dpkg-dev zip unzip)

with_windows=0
want=("${build_pkgs[@]}")
if [ "$mode" = all ]; then
  want+=("${test_pkgs[@]}")
  if [ "${TESSERA_NO_WINDOWS:-0}" != 1 ]; then
    with_windows=1
    want+=("${win_pkgs[@]}")
  fi
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "$with_windows" = 1 ] || exit 0

# Debian has no mingw build of GLEW: the Windows build compiles glew.c from Debian's source
# package. Its orig tarball already holds the generated sources.
if [ ! -f "$third/glew/src/glew.c" ]; then
  src_list=/etc/apt/sources.list.d/tessera-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      "${sudo_cmd[@]}" tee "$src_list" >/dev/null
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source --download-only -qq glew >/dev/null 2>&1)
  mkdir -p "$third/glew"
  tar -xJf "$tmp"/glew_*.orig.tar.xz -C "$third/glew" --strip-components=1
  rm -rf "$tmp"
  test -f "$third/glew/src/glew.c"
fi

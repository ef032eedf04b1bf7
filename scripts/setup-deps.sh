#!/usr/bin/env bash
# Installs everything the build, the demo and the tests need on a Debian 12 machine.
# Idempotent: packages already present are skipped, the GLEW source is fetched once.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
third="$here/third_party"

linux_pkgs=(build-essential cmake pkg-config libegl-dev libopengl-dev libgl-dev libglew-dev
            libstb-dev libgtest-dev googletest libbenchmark-dev clang-format xz-utils dpkg-dev
            glslang-tools)
win_pkgs=(g++-mingw-w64-x86-64 wine wine64 xvfb xauth)

want=("${linux_pkgs[@]}")
if [ "${TESSERA_NO_WINDOWS:-0}" != 1 ]; then want+=("${win_pkgs[@]}"); fi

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

[ "${TESSERA_NO_WINDOWS:-0}" = 1 ] && exit 0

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

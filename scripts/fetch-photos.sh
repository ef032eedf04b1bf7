#!/usr/bin/env bash
# Fetches the photographs the segmentation tests run the network on, from Debian's packages
# (scikit-image's, Matplotlib's and OpenCV's sample data), into DEST:
#   person_*.png|jpg   a person fills a fair part of the frame (head and shoulders to full body);
#                      two people in person_basketball
#   none_*.png|jpg     no person at all
#   any_*.png|jpg      animals and objects, close up: the tests make no claim about how much of
#                      them the network marks as foreground (it marks much of a close-up cat),
#                      only that the plugin's mask agrees with the model's own runtime
# The packages are downloaded (not installed) into a temporary folder and unpacked there.
# Idempotent: when every photograph is already in DEST, nothing is fetched.
#   scripts/fetch-photos.sh DEST
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DEST" >&2
  exit 2
fi
dest=$1

skimage=/usr/lib/python3/dist-packages/skimage/data
mpl=/usr/share/matplotlib/mpl-data/sample_data
opencv=/usr/share/doc/opencv-doc/examples/data
# name in DEST | Debian package | path inside the package
photos=(
  "person_astronaut.png|python3-skimage|$skimage/astronaut.png"
  "person_cameraman.png|python3-skimage|$skimage/camera.png"
  "person_grace_hopper.jpg|python-matplotlib-data|$mpl/grace_hopper.jpg"
  "person_messi.jpg|opencv-doc|$opencv/messi5.jpg"
  "person_basketball.png|opencv-doc|$opencv/basketball1.png"
  "none_rocket.jpg|python3-skimage|$skimage/rocket.jpg"
  "none_building.jpg|opencv-doc|$opencv/building.jpg"
  "none_objects.jpg|opencv-doc|$opencv/stuff.jpg"
  "any_cat.png|python3-skimage|$skimage/chelsea.png"
  "any_coffee.png|python3-skimage|$skimage/coffee.png"
  "any_motorcycle.png|python3-skimage|$skimage/motorcycle_left.png"
  "any_mandrill.jpg|opencv-doc|$opencv/baboon.jpg"
  "any_squirrel.jpg|opencv-doc|$opencv/squirrel_cls.jpg"
  "any_fruits.jpg|opencv-doc|$opencv/fruits.jpg"
  "any_butterfly.jpg|opencv-doc|$opencv/butterfly.jpg"
)

# DEST holds exactly this set: a photograph dropped from the list goes.
for old in "$dest"/person_* "$dest"/none_* "$dest"/any_*; do
  [ -e "$old" ] || continue
  case " ${photos[*]} " in *" $(basename "$old")|"*) ;; *) rm -f "$old" ;; esac
done

missing=0
packages=()
for entry in "${photos[@]}"; do
  IFS='|' read -r name package _ <<<"$entry"
  if [ ! -s "$dest/$name" ]; then
    missing=1
    case " ${packages[*]} " in *" $package "*) ;; *) packages+=("$package") ;; esac
  fi
done
[ "$missing" = 1 ] || exit 0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

apt_opts=()
# As root, apt would hand the download to its own unprivileged user, who cannot write here.
if [ "$(id -u)" = 0 ]; then apt_opts=(-o APT::Sandbox::User=root); fi
sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

echo "photos: fetching ${packages[*]}"
if ! (cd "$tmp" && apt-get "${apt_opts[@]}" download -qq "${packages[@]}" >/dev/null 2>&1); then
  # A fresh machine may not have the package lists yet.
  "${sudo_cmd[@]}" apt-get update -qq
  (cd "$tmp" && apt-get "${apt_opts[@]}" download -qq "${packages[@]}" >/dev/null)
fi
for deb in "$tmp"/*.deb; do
  dpkg -x "$deb" "$tmp/root"
done

mkdir -p "$dest"
for entry in "${photos[@]}"; do
  IFS='|' read -r name _ path <<<"$entry"
  [ -s "$dest/$name" ] && continue
  if [ ! -s "$tmp/root$path" ]; then
    echo "photos: $path is not in its package" >&2
    exit 1
  fi
  cp "$tmp/root$path" "$dest/$name.part"
  mv "$dest/$name.part" "$dest/$name"
done
echo "photos: ${#photos[@]} photographs in $dest"

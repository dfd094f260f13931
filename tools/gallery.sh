#!/usr/bin/env bash
# Draws, through the headless user interface, every property page and dialog
# of the PCL driver, every page and dialog of the PostScript user-interface
# plug-in and every page of the installer, each in its first state, into PNG
# files with an index.html that shows them with their titles.
#
#   bash tools/gallery.sh     installs what is missing, builds what the
#                             pictures need (build/, Release), draws them
#                             into build/gallery/
# Options:
#   --build-dir DIR  draw with the programs of a build folder made already
#                    (nothing is installed or built)
#   --out DIR        put the pictures there (default: <build folder>/gallery)
#   --only FILTER    draw only the pictures of these cases (a GoogleTest
#                    filter, for example 'PclGallery.DeviceSheet:SetupGallery.*')
set -euo pipefail
cd "$(dirname "$0")/.."
build=""
out=""
only="*"
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "gallery.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$build" ]; then
  bash tools/install-deps.sh
  build=build
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j "$(nproc)" --target qx_gallery
fi
out="${out:-$build/gallery}"
rm -rf "$out"
mkdir -p "$out"
export QX_GALLERY_DIR
QX_GALLERY_DIR="$(cd "$out" && pwd)"

status=0
for program in qxgallery_pcl qxgallery_ps qxgallery_setup; do
  "$build/bin/$program" --gtest_filter="$only" --gtest_brief=1 || status=1
done

escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' <<< "$1"; }
count=0
{
  echo '<!DOCTYPE html>'
  echo '<html><head><meta charset="utf-8"><title>Window gallery</title>'
  echo '<style>body{font-family:sans-serif;background:#eee}figure{display:inline-block;vertical-align:top;margin:12px}'
  echo 'img{border:1px solid #888;background:#fff}figcaption{margin-top:4px}</style></head><body>'
  echo '<h1>Window gallery</h1>'
  group=""
  if [ -f "$out/index.tsv" ]; then
    while IFS=$'\t' read -r g stem title; do
      if [ "$g" != "$group" ]; then
        [ -n "$group" ] && echo '</section>'
        echo "<section><h2>$(escape "$g")</h2>"
        group="$g"
      fi
      echo "<figure><img src=\"$stem.png\" alt=\"$(escape "$title")\"><figcaption>$(escape "$title")</figcaption></figure>"
      count=$((count + 1))
    done < "$out/index.tsv"
  fi
  [ -n "$group" ] && echo '</section>'
  echo '</body></html>'
} > "$out/index.html"
echo "gallery: $count pictures, shown by $out/index.html"
exit $status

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
#                    filter, for example 'PclGallery.DeviceSheet:SetupGallery.*');
#                    the other pictures already in the folder stay, and the
#                    index lists every picture there (a run without --only
#                    starts the folder afresh)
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
  # Built in a checkout of the caller's own (another user's ends the run
  # before anything is installed), with the lock every tool building in
  # build/ takes.
  # shellcheck source=tools/build-lock.sh
  . tools/build-lock.sh
  refuse_others_checkout gallery.sh "$PWD"
  bash tools/install-deps.sh
  build=build
  run_with_build_lock gallery.sh "$PWD" \
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \; \
    cmake --build build -j "$(nproc)" --target qx_gallery
fi
out="${out:-$build/gallery}"
[ "$only" = "*" ] && rm -rf "$out"
mkdir -p "$out"
export QX_GALLERY_DIR
QX_GALLERY_DIR="$(cd "$out" && pwd)"
# The programs add a row to index.tsv for each picture they draw; the rows
# of an earlier run are kept aside and merged back below.
earlier=$out/index.tsv.earlier
rm -f "$earlier"
[ -f "$out/index.tsv" ] && mv "$out/index.tsv" "$earlier"

status=0
for program in qxgallery_pcl qxgallery_ps qxgallery_setup; do
  "$build/bin/$program" --gtest_filter="$only" --gtest_brief=1 || status=1
done

# Earlier rows in their places, a picture drawn again taking its earlier
# row's place, new ones after them; only pictures that are there.
if [ -f "$earlier" ]; then
  touch "$out/index.tsv"
  awk -F'\t' '
    FILENAME == ARGV[1] { if (!($2 in now)) order[++n] = $2; now[$2] = $0; next }
    !seen[$2]++ { print (($2 in now) ? now[$2] : $0); done[$2] = 1 }
    END { for (i = 1; i <= n; i++) if (!(order[i] in done)) print now[order[i]] }
  ' "$out/index.tsv" "$earlier" |
    while IFS=$'\t' read -r g stem title; do
      [ -f "$out/$stem.png" ] && printf '%s\t%s\t%s\n' "$g" "$stem" "$title"
    done > "$out/index.tsv.merged" || true
  mv "$out/index.tsv.merged" "$out/index.tsv"
  rm -f "$earlier"
fi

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

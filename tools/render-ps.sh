#!/usr/bin/env bash
# Renders the pages of a PostScript printer job (a PJL job as the PostScript
# printer's file port writes it) to PNG files with Ghostscript: the
# PostScript is cut out of the job, inflated first when the language monitor
# deflated the body, and written beside the pictures (as <name>.ps, or as
# <name>-program.ps when FILE is itself <name>.ps there). FILE may also be
# plain PostScript (starting with %!), such as a <name>.ps this wrote: its
# pages are drawn and nothing else is written.
#   tools/render-ps.sh [-r DPI] FILE [FOLDER]
# FOLDER defaults to the file's own; the pictures are <name>-1.png,
# <name>-2.png ... for FILE <name>.prn, at 100 dpi unless -r says otherwise.
# The stream decoder comes from build/bin (made when missing), or from
# $QXDECODE.
set -euo pipefail
usage() {
  echo "usage: tools/render-ps.sh [-r DPI] FILE [FOLDER]" >&2
  exit 2
}
dpi=100
if [ "${1:-}" = "-r" ]; then
  [ $# -ge 2 ] || usage
  dpi=$2
  shift 2
fi
[[ "$dpi" =~ ^[0-9]+$ ]] && [ "$dpi" -ge 10 ] && [ "$dpi" -le 1200 ] || {
  echo "render-ps: -r takes a resolution from 10 to 1200 dpi, not \"$dpi\"" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
file=$1
# A name that starts with - or @ would be read as an option.
case $file in [-@]*) file=./$file ;; esac
[ -f "$file" ] || {
  echo "render-ps: $file is not a file" >&2
  exit 1
}
[ -r "$file" ] || {
  echo "render-ps: $file cannot be read" >&2
  exit 1
}
folder=${2:-$(dirname "$file")}
name=$(basename "$file")
name=${name%.*}

command -v gs >/dev/null || {
  echo "render-ps: Ghostscript (gs) is missing: run tools/install-deps.sh" >&2
  exit 1
}
# The output folder is made only once the input is taken.
if cmp -s -n 2 "$file" <(printf '%%!'); then
  # Plain PostScript: drawn as it is.
  ps=$file
  wrote=
  mkdir -p "$folder"
else
  top=$(cd "$(dirname "$0")/.." && pwd)
  decode=${QXDECODE:-$top/build/bin/qxdecode}
  if [ -z "${QXDECODE:-}" ] && [ ! -x "$decode" ]; then
    cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$top/build" --target qxdecode >/dev/null
  fi
  # The program is cut out into a scratch file first; it goes to <name>.ps,
  # or to <name>-program.ps when that is the job itself, moved into place
  # whole, so no other name of the job's file is written through either.
  scratch=$(mktemp)
  tmp=
  trap 'rm -f "$scratch" ${tmp:+"$tmp"}' EXIT
  status=0
  why=$("$decode" --postscript "$file" 2>&1 >"$scratch") || status=$?
  if [ "$status" -ne 0 ]; then
    if [ -n "$why" ]; then echo "$why" >&2; fi
    # The decoder refuses with 1; anything else is its own failure.
    [ "$status" -eq 1 ] || {
      echo "render-ps: the stream decoder $decode failed" >&2
      exit 1
    }
    echo "render-ps: $file is not a PostScript printer job: FILE must be a job of the PostScript" \
      "printer as its file port writes it (PJL, its body deflated or not), or plain PostScript" \
      "(a file that starts with %!)" >&2
    exit 1
  fi
  mkdir -p "$folder"
  ps=$folder/$name.ps
  if [ "$ps" -ef "$file" ]; then ps=$folder/$name-program.ps; fi
  tmp=$(mktemp "$folder/.render-ps.XXXXXX")
  cat "$scratch" >"$tmp"
  chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$tmp"
  mv -f "$tmp" "$ps"
  wrote=$ps
fi
# Pages of an earlier run of the same job, and only those.
for old in "$folder/$name"-[0-9]*.png; do
  if [[ "${old#"$folder/$name"-}" =~ ^[0-9]+\.png$ ]]; then rm -f "$old"; fi
done
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r"$dpi" -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
  -sOutputFile="$folder/$name-%d.png" -f"$ps"
if [ -n "$wrote" ]; then echo "PostScript: $wrote"; fi
pages=0
while [ -f "$folder/$name-$((pages + 1)).png" ]; do
  pages=$((pages + 1))
  echo "Page $pages: $folder/$name-$pages.png"
done
[ "$pages" -gt 0 ] || {
  echo "render-ps: Ghostscript drew no page" >&2
  exit 1
}

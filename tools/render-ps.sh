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
# shellcheck source=tools/folder-rule.sh
. "$(dirname -- "${BASH_SOURCE[0]}")/folder-rule.sh"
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
# What is at a name, as "a folder of user root (uid 0)"; fails when nothing.
what_is() {
  local kind
  kind=$(stat -c %F -- "$1" 2>/dev/null) || return 1
  case $kind in
    directory) kind=folder ;;
    "regular file" | "regular empty file") kind=file ;;
    fifo) kind=FIFO ;;
  esac
  echo "a $kind of $(user_text "$(stat -c %u -- "$1")")"
}
# Ends the run, before anything is made or written in the output folder,
# when users other than this one and root may rename what it or a folder on
# the way to it holds, or when a link of theirs is on the way (its own name
# included): they could swap what the run writes in for what they choose.
check_folder() {
  local unkept
  unkept=$(first_unkept_on_way "$folder/x")
  [ -z "$unkept" ] && return 0
  echo "render-ps: the output folder $folder lies at or below $(unkept_text "$unkept"); give another FOLDER as" \
    "the second argument, below folders only you and root can change, or $unkept_remedy" >&2
  exit 1
}
# Ends the run on a name this user may not write or remove (another user's
# in a folder with the sticky bit, a folder), saying in one line what is
# there and why, from the message of the tool that failed.
refuse() { # VERB NAME MESSAGE
  local what reason=${3##*\': }
  [ "$reason" != "$3" ] || reason=
  what=$(what_is "$2") || true
  echo "render-ps: cannot $1 $2${what:+, $what}${reason:+: $reason}" >&2
  exit 1
}
# Moves FROM (in the run's scratch folder) to the name TO with a rename: the
# name is replaced, never followed, and a folder there is not moved into.
place() { # FROM TO
  local why
  why=$(mv -T -f -- "$1" "$2" 2>&1) || refuse write "$2" "$why"
}

# The output folder is looked at first, and made only once the input is
# taken.
check_folder
scratch=
work=
trap 'rm -f ${scratch:+"$scratch"}; rm -rf ${work:+"$work"}' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
if cmp -s -n 2 "$file" <(printf '%%!'); then
  # Plain PostScript: drawn as it is.
  ps=$file
  wrote=
else
  top=$(cd "$(dirname "$0")/.." && pwd)
  decode=${QXDECODE:-$top/build/bin/qxdecode}
  if [ -z "${QXDECODE:-}" ] && [ ! -x "$decode" ]; then
    cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$top/build" --target qxdecode >/dev/null
  fi
  # The program is cut out into a private scratch file first.
  scratch=$(mktemp)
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
  # It goes to <name>.ps, or to <name>-program.ps when that is the job
  # itself, so no other name of the job's file is written through either.
  wrote=$folder/$name.ps
  if [ "$wrote" -ef "$file" ]; then wrote=$folder/$name-program.ps; fi
fi
# Everything is written in a private folder of this run's inside the output
# folder, and moved into place from there by renames within one file system:
# nothing is written through a name in the output folder, where others may
# write their own entries when its sticky bit is set. Folders made are 0755
# whatever the umask, and looked at again once made: another user may have
# made a missing one first in a folder with the sticky bit.
(umask 022 && mkdir -p -- "$folder")
check_folder
work=$(mktemp -d "$folder/.render-ps.XXXXXX")
if [ -n "$wrote" ]; then
  cat "$scratch" >"$work/program.ps"
  ps=$work/program.ps
fi
# Ghostscript draws from the scratch folder, under a fixed pattern there, so
# no name of the user's reaches its output-file format. A relative FILE is
# read from where the run started.
case $ps in /*) ;; *) ps=$PWD/$ps ;; esac
(cd "$work" && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r"$dpi" -dTextAlphaBits=4 \
  -dGraphicsAlphaBits=4 -sOutputFile=page-%d.png -f"$ps")
pages=0
while [ -f "$work/page-$((pages + 1)).png" ]; do pages=$((pages + 1)); done
[ "$pages" -gt 0 ] || {
  echo "render-ps: Ghostscript drew no page" >&2
  exit 1
}
if [ -n "$wrote" ]; then
  place "$work/program.ps" "$wrote"
  echo "PostScript: $wrote"
fi
for ((page = 1; page <= pages; page++)); do
  place "$work/page-$page.png" "$folder/$name-$page.png"
  echo "Page $page: $folder/$name-$page.png"
done
# Pages of an earlier run of the same job that this one did not draw, and
# only those; a name this user may not remove ends the run.
for old in "$folder/$name"-[0-9]*.png; do
  number=${old#"$folder/$name"-}
  number=${number%.png}
  [[ "$number" =~ ^[0-9]+$ ]] || continue
  if [[ "$number" =~ ^[1-9][0-9]{0,8}$ ]] && [ "$number" -le "$pages" ]; then continue; fi
  why=$(rm -f -- "$old" 2>&1) || refuse remove "$old" "$why"
done

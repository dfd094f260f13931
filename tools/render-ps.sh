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
# The stream decoder and the folder tool come from build/bin (made when
# missing), or from $QXDECODE and $QXFOLDER.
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
# The job must be a file this user can open; anything else ends the run
# with one line saying what is in the way.
kind=$(stat -L -c %F -- "$file" 2>&1) || {
  reason=${kind##*: }
  if [ "$reason" = "No such file or directory" ]; then
    echo "render-ps: $file is not a file" >&2
  else
    echo "render-ps: cannot read the job $file: $reason; give a job you can read" >&2
  fi
  exit 1
}
case $kind in
  "regular file" | "regular empty file") ;;
  *)
    echo "render-ps: $file is not a file" >&2
    exit 1
    ;;
esac
why=$( { : <"$file"; } 2>&1) || {
  echo "render-ps: cannot read the job $file: ${why##*: }; give a job you can read" >&2
  exit 1
}
# The output folder exactly as given (a name may end with a newline); the
# folder tool takes it as the platform takes a machine root's path: made
# absolute, its "." and ".." taken by name. The lines name it so too.
if [ $# -ge 2 ]; then
  folder=$2
  [ -n "$folder" ] || usage
else
  case $file in
    */*) folder=${file%/*} folder=${folder:-/} ;;
    *) folder=. ;;
  esac
fi
shown=$(realpath -ms -- "$folder" && printf x)
shown=${shown%$'\n'x}
name=${file##*/}
name=${name%.*}

command -v gs >/dev/null || {
  echo "render-ps: Ghostscript (gs) is missing: run tools/install-deps.sh" >&2
  exit 1
}
top=$(cd "$(dirname "$0")/.." && pwd)
decode=${QXDECODE:-$top/build/bin/qxdecode}
folders=${QXFOLDER:-$top/build/bin/qxfolder}
if { [ -z "${QXDECODE:-}" ] && [ ! -x "$decode" ]; } || { [ -z "${QXFOLDER:-}" ] && [ ! -x "$folders" ]; }; then
  # Built with the lock every tool building in build/ takes, saying so first
  # (the build's own output is not shown).
  # shellcheck source=tools/build-lock.sh
  . "$top/tools/build-lock.sh"
  said="render-ps: building the stream decoder and the folder tool in build/ first (the first build takes minutes)"
  run_with_build_lock render-ps "$top" \
    sh -c 'echo "$1" >&2' sh "$said" \; \
    cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \; \
    cmake --build "$top/build" --target qxdecode qxfolder >/dev/null
fi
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
# The folder tool's answer on the output folder (look: judged, nothing
# made; make: the missing folders made, each judged as it is made) in
# `answer`: where the folder is, by the path of real folders the platform's
# walk judged, and its DEV:INO ("-" when missing). Users other than this one
# and root must not be able to rename what the output folder or a folder on
# the way to it holds, nor own a link on the way (its own name included):
# they could swap what the run writes in for what they choose. Anything else
# ends the run with one line, the folders the tool made removed again.
answer=()
ask_folder() { # look|make
  local status=0
  "$folders" "$1" "$folder" >"$fields" || status=$?
  read_answer
  [ "$status" != 0 ] || return 0
  case $status:${answer[0]-} in
    1:refused)
      echo "render-ps: the output folder $shown lies at or below ${answer[1]}, where users other than you and" \
        "root may rename what it holds; give another FOLDER as the second argument, below folders only you and" \
        "root can change, or $unkept_remedy"
      ;;
    1:loop)
      echo "render-ps: the output folder $shown is reached through a loop of links (or more than 40 links); give" \
        "another FOLDER as the second argument"
      ;;
    1:file) echo "render-ps: the output folder $shown is a file; give another FOLDER as the second argument" ;;
    1:error)
      echo "render-ps: cannot make the output folder $shown: ${answer[1]}; give another FOLDER as the second" \
        "argument, one you can make"
      ;;
    *) echo "render-ps: the folder tool $folders failed" ;;
  esac >&2
  exit 1
}
# Reads the folder tool's answer into `answer`, and into `made` the folders
# its make made, each path and DEV:INO: the tool writes each as soon as it
# is made, so a run stopped during the make knows them too.
made=()
read_answer() {
  mapfile -d '' -t answer <"$fields"
  made=()
  while [ ${#answer[@]} -ge 3 ] && [ "${answer[0]}" = made ]; do
    made+=("${answer[@]:1:2}")
    answer=("${answer[@]:3}")
  done
}
# Ends the run on an output folder it cannot write in, saying why.
unwritable() { # REASON
  echo "render-ps: cannot write in the output folder $shown: $1; give another FOLDER as the second argument," \
    "one you can write in" >&2
  exit 1
}
# Ends the run on a name this user may not write or remove (a folder,
# another user's entry in a folder with the sticky bit), saying in one line
# what is there and why.
refuse() { # VERB NAME SHOWN REASON
  local what
  what=$(what_is "$2") || true
  echo "render-ps: cannot $1 $3${what:+, $what}${4:+: $4}" >&2
  exit 1
}

scratch=
work=
fields=
making=
placed=
# The folders this run made are removed again on every way it ends without
# pages, the make itself stopped included (the tool removes its own when the
# signal reaches it too), each only while it is still that folder and empty.
# Nothing stops the cleanup: INT, TERM and HUP are ignored during it, by what
# it runs too.
finish() {
  trap '' INT TERM HUP
  rm -f ${scratch:+"$scratch"}
  rm -rf ${work:+"$work"}
  if [ -n "$making" ]; then read_answer; fi
  if [ -z "$placed" ] && [ ${#made[@]} -gt 0 ]; then "$folders" unmake "${made[@]}" || true; fi
  rm -f ${fields:+"$fields"}
}
# INT, TERM and HUP end the run, except while it makes a temporary file or
# folder and names it, and while it places its pages: they are held off
# then (noted, the run ending on the first once that step is done).
held=
end_on_stops() {
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
hold_stops() {
  trap 'held=${held:-129}' HUP
  trap 'held=${held:-130}' INT
  trap 'held=${held:-143}' TERM
}
release_stops() {
  end_on_stops
  [ -z "$held" ] || exit "$held"
}
# Makes a temporary file or folder (mktemp ARGUMENTS, which ignores the
# signals held off) and names it in VARIABLE before a stop can end the run;
# fails with mktemp's message in `why`.
temporary() { # VARIABLE ARGUMENT...
  local got status=0
  hold_stops
  got=$(trap '' INT TERM HUP && mktemp "${@:2}" 2>&1) || status=$?
  if [ "$status" = 0 ]; then printf -v "$1" %s "$got"; else why=$got; fi
  release_stops
  return "$status"
}
trap finish EXIT
end_on_stops
temporary fields || {
  echo "$why" >&2
  exit 1
}
# The output folder is looked at first, and made only once the input is
# taken.
ask_folder look
if cmp -s -n 2 "$file" <(printf '%%!'); then
  # Plain PostScript: drawn as it is.
  ps=$file
  wrote=
else
  # The program is cut out into a private scratch file first.
  temporary scratch || {
    echo "$why" >&2
    exit 1
  }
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
  wrote=$name.ps
fi
# The run works in the output folder from here on: the names it still needs
# from where it started are made absolute first (a relative FILE is read
# from there).
from_start() { # VARIABLE
  [ -z "${!1-}" ] || [[ ${!1} == /* ]] || printf -v "$1" %s "$PWD/${!1}"
}
for v in file ps scratch fields; do from_start "$v"; done
case $folders in */*) from_start folders ;; esac
# The platform's walk makes the missing folders one at a time, each judged
# before the next is made in it, and judges every name on the way, existing
# ones included. The run then holds the folder the walk judged as its
# working folder, entered by the path of real folders it names (which nobody
# else can rename), and reaches it only through that from then on: a folder
# held so needs no read permission, only search.
making=1
ask_folder make
making=
if ! cd -P -- "${answer[0]}" 2>/dev/null; then
  why=$(cd -P -- "${answer[0]}" 2>&1) && why="it changed while the run took it"
  unwritable "${why##*: }"
fi
[ "$(stat -c %d:%i .)" = "${answer[1]}" ] || unwritable "it changed while the run took it"
at=.
# The program goes to <name>.ps, or to <name>-program.ps when that is the
# job itself, so no other name of the job's file is written through either.
if [ -n "$wrote" ] && [ "$at/$wrote" -ef "$file" ]; then wrote=$name-program.ps; fi
# Everything is written in a private folder of this run's inside the output
# folder, and moved into place from there by renames within one file system:
# nothing is written through a name in the output folder, where others may
# write their own entries when its sticky bit is set.
temporary work -d "$at/.render-ps.XXXXXX" || unwritable "${why##*: }"
if [ -n "$wrote" ]; then
  cat "$scratch" >"$work/program.ps"
  ps=program.ps
fi
# Ghostscript draws in the scratch folder (reading the program written
# there), under a fixed pattern, so no name of the user's reaches its
# output-file format.
(cd -P "$work" && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r"$dpi" -dTextAlphaBits=4 \
  -dGraphicsAlphaBits=4 -sOutputFile=page-%d.png -f"$ps")
pages=0
while [ -f "$work/page-$((pages + 1)).png" ]; do pages=$((pages + 1)); done
[ "$pages" -gt 0 ] || {
  echo "render-ps: Ghostscript drew no page" >&2
  exit 1
}
# The program and the pages go into place, and the earlier pages of the same
# job that this run did not draw are removed (only those of this user's:
# another user's in a shared folder are hers; a folder ends the run), as one
# step: the folder tool renames them relative to the working folder with
# INT, TERM and HUP held off, never replacing a folder or another user's
# entry in a folder with the sticky bit (root's run included) nor a name
# taken meanwhile, and undoes the step when it cannot end it, so the folder
# holds the whole output or what it held. A stop meanwhile ends the run once
# the step is done. A folder it may not read lists no earlier page.
moves=()
if [ -n "$wrote" ]; then moves+=(program.ps "$at/$wrote"); fi
for ((page = 1; page <= pages; page++)); do moves+=("page-$page.png" "$at/$name-$page.png"); done
earlier=()
for old in "$at/$name"-[0-9]*.png; do
  number=${old#"$at/$name"-}
  number=${number%.png}
  [[ "$number" =~ ^[0-9]+$ ]] || continue
  if [[ "$number" =~ ^[1-9][0-9]{0,8}$ ]] && [ "$number" -le "$pages" ]; then continue; fi
  earlier+=("$old")
done
hold_stops
status=0
"$folders" place "$work" "${moves[@]}" -- "${earlier[@]}" >"$fields" || status=$?
mapfile -d '' -t answer <"$fields"
case ${answer[0]-}:${#answer[@]} in
  placed:1) placed=1 ;;
  write:3 | remove:3) refuse "${answer[0]}" "${answer[1]}" "$shown/${answer[1]#"$at/"}" "${answer[2]}" ;;
  *)
    # Stopped before it began: the run ends on that stop.
    if [ "$status" -gt 128 ]; then
      release_stops
      exit "$status"
    fi
    echo "render-ps: the folder tool $folders failed" >&2
    exit 1
    ;;
esac
if [ -n "$wrote" ]; then echo "PostScript: $shown/$wrote"; fi
for ((page = 1; page <= pages; page++)); do echo "Page $page: $shown/$name-$page.png"; done
release_stops
# A stop that reached the folder tool alone ends the run too, its pages placed.
[ "$status" -lt 128 ] || exit "$status"

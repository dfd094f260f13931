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
# The output folder's path is taken as the platform takes a machine root's:
# made absolute, its "." and ".." taken by name, before anything is looked
# at or made.
folder=$(realpath -ms -- "${2:-$(dirname -- "$file")}")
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
# Folders this run made, removed again (the last first) when it ends
# refused.
made=()
unmake() {
  local i
  for ((i = ${#made[@]} - 1; i >= 0; i--)); do rmdir -- "${made[i]}" 2>/dev/null || true; done
}
# Ends the run, before anything is written in the output folder, when users
# other than this one and root may rename what it or a folder on the way to
# it holds, or when a link of theirs is on the way (its own name included):
# they could swap what the run writes in for what they choose. With
# --whole, every name on the way must be there, a folder.
check_folder() { # [--whole] [PATH]
  local whole=() unkept status=0
  [ "${1-}" != --whole ] || {
    whole=("$1")
    shift
  }
  unkept=$(first_unkept_on_way --folder "${whole[@]}" "${1-$folder}") || status=$?
  if [ "$status" = 2 ]; then
    unmake
    echo "render-ps: on the way to the output folder $folder, $unkept is missing or not a folder once the run" \
      "made what was missing; nothing was written: give another FOLDER as the second argument, below folders" \
      "only you and root can change" >&2
    exit 1
  fi
  [ -z "$unkept" ] && return 0
  unmake
  echo "render-ps: the output folder $folder lies at or below $(unkept_text "$unkept"); give another FOLDER as" \
    "the second argument, below folders only you and root can change, or $unkept_remedy" >&2
  exit 1
}
# Makes the missing folders on the way to the output folder one at a time,
# each 0755 whatever the umask (so that a default ACL's entries inherited
# are masked to read and search), and each looked at once made, before the
# next is made in it: a new name that is not a folder of this user's, or
# that fails the rule, ends the run.
make_folder() {
  local at='' rest=${folder#/} part why
  while [ -n "$rest" ]; do
    part=${rest%%/*}
    if [ "$part" = "$rest" ]; then rest=; else rest=${rest#*/}; fi
    at=$at/$part
    [ -d "$at" ] && continue
    if why=$(mkdir -m 0755 -- "$at" 2>&1); then
      made+=("$at")
      [ "$(stat -c '%u %F' -- "$at" 2>/dev/null)" = "$rule_me directory" ] || {
        unmake
        echo "render-ps: the folder $at that the run made for the output folder $folder was replaced; nothing" \
          "was written: give another FOLDER as the second argument, below folders only you and root can change" >&2
        exit 1
      }
    elif [ "${why##*: }" != "File exists" ] && ! [ -e "$at" ] && ! [ -L "$at" ]; then
      unmake
      echo "render-ps: cannot make the output folder $folder: $at: ${why##*: }; give another FOLDER as the second" \
        "argument, one you can make" >&2
      exit 1
    fi
    # Made here or by another meanwhile: looked at before anything is made
    # in it.
    check_folder --whole "$at"
  done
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
    # Built with the lock every tool building in build/ takes.
    # shellcheck source=tools/build-lock.sh
    . "$top/tools/build-lock.sh"
    run_with_build_lock render-ps "$top" \
      cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \; \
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
# write their own entries when its sticky bit is set. Missing folders are
# made first (another user may make one first in a folder with the sticky
# bit), and a last look finds every name on the way there and kept.
make_folder
check_folder --whole
work=$(mktemp -d "$folder/.render-ps.XXXXXX" 2>&1) || {
  unmake
  echo "render-ps: cannot write in the output folder $folder: ${work##*: }; give another FOLDER as the second" \
    "argument, one you can write in" >&2
  work=
  exit 1
}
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
# only those of this user's (another user's in a shared folder are hers);
# a name of this user's that it may not remove ends the run.
for old in "$folder/$name"-[0-9]*.png; do
  number=${old#"$folder/$name"-}
  number=${number%.png}
  [[ "$number" =~ ^[0-9]+$ ]] || continue
  if [[ "$number" =~ ^[1-9][0-9]{0,8}$ ]] && [ "$number" -le "$pages" ]; then continue; fi
  [ "$(stat -c %u -- "$old" 2>/dev/null)" = "$rule_me" ] || continue
  why=$(rm -f -- "$old" 2>&1) || refuse remove "$old" "$why"
done

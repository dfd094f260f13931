#!/usr/bin/env bash
# Installs what is missing, builds, and prints the built-in test page on a
# printer of the family, PCL or PostScript: a machine root with the package
# installed is made in build/demo-root, and the job written by the printer's
# file port is named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/folder-rule.sh
. tools/folder-rule.sh
# shellcheck source=tools/build-lock.sh
. tools/build-lock.sh

# The checkout is the caller's own, root's run included: another user's
# ends the demo before anything else is looked at, installed or built.
refuse_others_checkout demo.sh "$PWD"

# The root is its owner's alone, below folders only its owner and root can
# change: anything else ends the demo before it installs or builds anything.
root=build/demo-root
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  case ${args[i]} in
    --root) root=${args[i + 1]}; i=$((i + 1)) ;;
    --build | --source | --printer | --pages | --layout | --duplex) i=$((i + 1)) ;;
  esac
done
# The owner's check comes first: it only looks, and another user's root (or
# her link at its name, or the caller's link to her folder) is hers whatever
# the folders above it are. It judges the root as the platform does: the
# path taken as the platform takes it (absolute, "." and ".." by name), a
# link at its name followed only when it is the caller's, then every
# further link of its chain when it is hers or root's, and the folder where
# the chain ends must be hers. Every later step judges that path too, so a
# ".." after a file (F/afile/../rZ) leaves it as the platform does.
shown=$(realpath -ms -- "$root" 2>/dev/null && printf x) && shown=${shown%$'\n'x} || shown=$root
named=$shown
if owner=$(stat -c %u -- "$named" 2>/dev/null); then
  if [ -L "$named" ] && [ "$owner" = "$rule_me" ]; then
    # Each target is looked up as the platform looks it up (the host taking
    # ".." after a link where the link leads), and is named in the line by
    # the first thing on the way that is not a link of the caller's or
    # root's, its ".." taken by name.
    at=$named
    for ((hop = 0; hop < 40; hop++)); do
      target=$(readlink -- "$at") && [ -n "$target" ] || break
      [[ $target == /* ]] || target=${at%/*}/$target
      at=$target
      [ -L "$at" ] && owner_is_ours "$(stat -c %u -- "$at")" || break
    done
    # A chain longer than the host follows is the folder rule's to name.
    if ! { [ -L "$at" ] && owner_is_ours "$(stat -c %u -- "$at")"; }; then
      owner=$(stat -c %u -- "$at" 2>/dev/null || echo "$owner")
      [ "$owner" = "$rule_me" ] || named="$(realpath -ms -- "$at") (where your link $named leads)"
    fi
  fi
  if [ "$owner" != "$rule_me" ]; then
    echo "demo.sh: the machine root $named belongs to $(user_text "$owner"); only its owner can use it;" \
      "give a folder of your own with --root DIR" >&2
    exit 1
  fi
fi
status=0
unkept=$(first_unkept_on_way "$shown") || status=$?
if [ "$status" = 2 ]; then
  echo "demo.sh: the machine root $shown is reached through a loop of links (or more than 40 links);" \
    "give a folder of your own with --root DIR" >&2
  exit 1
fi
if [ "$status" = 3 ]; then
  echo "demo.sh: the machine root $shown cannot be made: $unkept is in the way, a file where a folder must be;" \
    "give another folder with --root DIR" >&2
  exit 1
fi
if [ -n "$unkept" ]; then
  echo "demo.sh: the machine root $shown is below $(unkept_text "$unkept"); $root_remedy" >&2
  exit 1
fi
# A file at the root's name, or where the caller's link there leads, is no
# root: qxtestpage names it where the walk found it and ends with status 2.
if [ -e "$shown" ] && [ ! -d "$shown" ]; then
  place=$(realpath -e -- "$shown" && printf x) && place=${place%$'\n'x} || place=$shown
  echo "demo.sh: $place is not a folder; give an empty or new folder" >&2
  exit 2
fi
bash tools/install-deps.sh

# One run builds at a time, as does any other tool building in build/: a
# second waits for the first's build, saying so once, and then takes its
# turn on the root through qxtestpage.
run_with_build_lock demo.sh "$PWD" \
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \; \
  cmake --build build -j "$(nproc)" --target qx_main_job
build/bin/qxtestpage --root build/demo-root "$@"

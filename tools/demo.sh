#!/usr/bin/env bash
# Installs what is missing, builds, and prints the built-in test page on a
# printer of the family, PCL or PostScript: a machine root with the package
# installed is made in build/demo-root, and the job written by the printer's
# file port is named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# A machine root is its owner's alone (qxtestpage refuses another user's):
# one of another user's ends the demo before it installs or builds anything.
root=build/demo-root
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  case ${args[i]} in
    --root) root=${args[i + 1]}; i=$((i + 1)) ;;
    --build | --source | --printer | --pages | --layout | --duplex) i=$((i + 1)) ;;
  esac
done
if owner=$(stat -c %u -- "$root" 2>/dev/null); then
  [ -L "$root" ] && [ "$owner" = "$(id -u)" ] && owner=$(stat -L -c %u -- "$root" 2>/dev/null || echo "$owner")
  if [ "$owner" != "$(id -u)" ]; then
    name=$(getent passwd "$owner" | cut -d: -f1) || true
    echo "demo.sh: the machine root $(realpath -ms -- "$root") belongs to ${name:+user $name (}uid $owner${name:+)};" \
      "only its owner can use it" >&2
    exit 1
  fi
fi
bash tools/install-deps.sh
# One run builds at a time: a second waits for the first's build, saying so
# once, and then takes its turn on the root through qxtestpage.
mkdir -p build
exec 9>>build/.demo-build.lock
if ! flock -n 9; then
  echo "demo.sh: another run is building in build/; waiting for it to end" >&2
  flock 9
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target qx_main_job
exec 9>&-
build/bin/qxtestpage --root build/demo-root "$@"

#!/usr/bin/env bash
# Compiles a deliverable's sources against the real Windows headers, syntax
# only. Arguments: the cross compiler (empty when missing), the folder of the
# precompiled shim header, the platform's include folder (dropped from the
# search path so that the real headers answer), and one list file per static
# library of the deliverable (include folders, definitions, sources; one group
# per line, items separated by ';').
set -uo pipefail
cxx=$1 pch=$2 platform_include=$3
shift 3
if [ -z "$cxx" ] || ! command -v "$cxx" >/dev/null; then
  echo "skipped: the mingw-w64 cross compiler (x86_64-w64-mingw32-g++-posix) is not installed"
  exit 77
fi
shim=$(cd "$(dirname "$0")/shim" && pwd)
status=0
# POSIX headers have no place in a deliverable: it reaches the system through
# the Windows API only. Some of them exist under mingw-w64, so look for them.
posix='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|pthread|dlfcn|dirent|fcntl|poll|sched|semaphore|spawn|termios|syslog|pwd|grp|netdb|iconv|sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+)\.h>'
for list in "$@"; do
  mapfile -t groups < "$list"
  IFS=';' read -ra includes <<< "${groups[0]}"
  IFS=';' read -ra defines <<< "${groups[1]}"
  IFS=';' read -ra sources <<< "${groups[2]}"
  flags=(-std=c++20 -fsyntax-only -municode -DUNICODE -D_UNICODE -Winvalid-pch -include "$pch/winapi.h" -I"$shim")
  for i in "${includes[@]}"; do
    [ "$i" = "$platform_include" ] || flags+=(-I"$i")
  done
  for d in "${defines[@]}"; do
    [ -n "$d" ] && flags+=(-D"$d")
  done
  headers=()
  for s in "${sources[@]}"; do
    headers+=("$s")
    for h in "$(dirname "$s")"/*.h; do [ -e "$h" ] && headers+=("$h"); done
  done
  if grep -nHE "$posix" $(printf '%s\n' "${headers[@]}" | sort -u) /dev/null; then
    echo "error: a deliverable includes a POSIX header (above)"
    status=1
  fi
  printf '%s\0' "${sources[@]}" |
    xargs -0 -n 1 -P "$(nproc)" "$cxx" "${flags[@]}" || status=1
done
[ $status -eq 0 ] && echo "every source compiles against the Windows headers"
exit $status

#!/usr/bin/env bash
# Compiles a deliverable's sources against the real Windows headers, syntax
# only. Arguments: the cross compiler (empty when missing), the folder of the
# precompiled shim header, the platform's include folder (dropped from the
# search path so that the real headers answer), and one list file per static
# library of the deliverable (include folders, definitions, sources; one group
# per line, items separated by ';').
#
# The sources of one list are compiled together, as one translation unit that
# includes them in turn, so that the headers are read once per list. Names
# that two sources each keep to themselves (anonymous namespaces, statics)
# may then collide: a unit that fails is split, the sources its errors arise
# in going to a unit of their own, until a unit compiles or holds one source,
# whose errors are then reported as they are (file and line).
#
# The installer's class-library headers (afx.h, afxwin.h: the platform's
# subset of the class library, which the cross compiler lacks) are layered
# over the real windows.h: copies of them stand in a folder of their own, so
# that their "winapi.h" is the shim's. What that checks is the installer's
# own calls into the Windows API and those headers' inline code against the
# real declarations; it does not check the subset against the real library.
set -uo pipefail
cxx=$1 pch=$2 platform_include=$3
shift 3
if [ -z "$cxx" ] || ! command -v "$cxx" >/dev/null; then
  echo "skipped: the mingw-w64 cross compiler (x86_64-w64-mingw32-g++-posix) is not installed"
  exit 77
fi
shim=$(cd "$(dirname "$0")/shim" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/classlib"
cp "$platform_include"/afx.h "$platform_include"/afxwin.h "$tmp/classlib/"
status=0
# POSIX headers have no place in a deliverable: it reaches the system through
# the Windows API only. Some of them exist under mingw-w64, so look for them.
posix='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|pthread|dlfcn|dirent|fcntl|poll|sched|semaphore|spawn|termios|syslog|pwd|grp|netdb|iconv|sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+)\.h>'

# Compiles the sources given as one unit, splitting as described above.
# Uses `flags` and `unit` (a name prefix); prints the errors of failing
# single sources; false when any fails.
check_unit() {
  local files=("$@") n=$((++units))
  local u=$tmp/$unit.$n.cpp log=$tmp/$unit.$n.log
  printf '#include "%s"\n' "${files[@]}" > "$u"
  "$cxx" "${flags[@]}" "$u" > "$log" 2>&1 && return 0
  if [ ${#files[@]} -eq 1 ]; then
    cat "$log"
    return 1
  fi
  # Which sources collide: an error belongs to the source whose line of the
  # unit the include chain before it names; the notes after it name the
  # other source involved. "i" marks source i as failing, "i j" a collision.
  local pairs
  pairs=$(printf '%s\n' "${files[@]}" | awk -v unit="$u:" '
    FILENAME == "-" { index_of[$0 ":"] = FNR; next }
    index($0, unit) { s = substr($0, index($0, unit) + length(unit)); sub(/[^0-9].*/, "", s); cur = s; next }
    / error: / { if (cur != "") print cur; err = cur; next }
    / note: / && err != "" { for (f in index_of) if (index($0, f) == 1 && index_of[f] != err) print err, index_of[f] }
  ' - "$log" | sort -u)
  # Sources go to the first group holding none they collide with.
  local -a group_of=() groups=()
  local i j g clash
  for i in "${!files[@]}"; do
    for ((g = 0; ; g++)); do
      clash=0
      for j in "${!group_of[@]}"; do
        [ "${group_of[$j]}" = "$g" ] || continue
        if grep -qxE "($((i + 1)) $((j + 1))|$((j + 1)) $((i + 1)))" <<< "$pairs"; then clash=1; break; fi
      done
      [ $clash = 0 ] && break
    done
    group_of[$i]=$g
    groups[$g]+="${files[$i]}"$'\n'
  done
  if [ ${#groups[@]} -eq 1 ]; then
    # No collision named: the failing sources apart from the rest, or halves.
    local bad=() good=()
    for i in "${!files[@]}"; do
      if grep -qx "$((i + 1))" <<< "$pairs"; then bad+=("${files[$i]}"); else good+=("${files[$i]}"); fi
    done
    if [ ${#bad[@]} -eq 0 ] || [ ${#good[@]} -eq 0 ]; then
      local half=$(((${#files[@]} + 1) / 2))
      good=("${files[@]:0:half}")
      bad=("${files[@]:half}")
    fi
    groups=("$(printf '%s\n' "${good[@]}")" "$(printf '%s\n' "${bad[@]}")")
  fi
  local ok=0 part
  for g in "${!groups[@]}"; do
    mapfile -t part <<< "${groups[$g]%$'\n'}"
    check_unit "${part[@]}" || ok=1
  done
  return $ok
}

check_list() {
  local list=$1
  mapfile -t groups < "$list"
  IFS=';' read -ra includes <<< "${groups[0]}"
  IFS=';' read -ra defines <<< "${groups[1]}"
  IFS=';' read -ra sources <<< "${groups[2]}"
  flags=(-std=c++20 -fsyntax-only -municode -DUNICODE -D_UNICODE -Winvalid-pch -include "$pch/winapi.h" -I"$shim")
  for i in "${includes[@]}"; do
    if [ "$i" = "$platform_include" ]; then flags+=(-I"$tmp/classlib"); else flags+=(-I"$i"); fi
  done
  for d in "${defines[@]}"; do
    [ -n "$d" ] && flags+=(-D"$d")
  done
  headers=()
  for s in "${sources[@]}"; do
    headers+=("$s")
    for h in "$(dirname "$s")"/*.h; do [ -e "$h" ] && headers+=("$h"); done
  done
  local ok=0
  if grep -nHE "$posix" $(printf '%s\n' "${headers[@]}" | sort -u) /dev/null; then
    echo "error: a deliverable includes a POSIX header (above)"
    ok=1
  fi
  units=0
  unit=$(basename "$list" .lst)
  check_unit "${sources[@]}" || ok=1
  echo "$unit: ${#sources[@]} sources in $units unit(s)"
  return $ok
}

# The lists in parallel, their reports in order.
max=$(nproc)
k=0
for list in "$@"; do
  while [ "$(jobs -rp | wc -l)" -ge "$max" ]; do wait -n; done
  k=$((k + 1))
  (check_list "$list" > "$tmp/report.$k" 2>&1; echo $? > "$tmp/status.$k") &
done
wait
for i in $(seq 1 $k); do
  cat "$tmp/report.$i"
  [ "$(cat "$tmp/status.$i" 2>/dev/null)" = 0 ] || status=1
done
[ $status -eq 0 ] && echo "every source compiles against the Windows headers"
exit $status

#!/usr/bin/env bash
# Checks the platform headers' layout assertions (sizes and field offsets of
# the Windows records) against the real Windows headers: every static_assert
# of platform/include is compiled after the shim's headers, each with its own
# file and line. Arguments: the cross compiler (empty when missing), the
# folder of the precompiled shim header, the platform's include folder, and a
# scratch folder.
set -uo pipefail
cxx=$1 pch=$2 platform_include=$3 work=$4
if [ -z "$cxx" ] || ! command -v "$cxx" >/dev/null; then
  echo "skipped: the mingw-w64 cross compiler (x86_64-w64-mingw32-g++-posix) is not installed"
  exit 77
fi
shim=$(cd "$(dirname "$0")/shim" && pwd)
mkdir -p "$work"
out=$work/platform_layouts.cpp
# afxwin.h (the MFC subset) has no counterpart among the cross compiler's
# headers; printoem.h (the plug-in interfaces of the printer-driver kit) is
# compared with the shim's declarations of them.
# Records that Microsoft documents but its headers do not declare (the
# extended dialog template heads, the icon group directory) are skipped; the
# page record is compared with the documented version 4 (see the shim).
{
  echo '// Generated: the platform headers'"'"' layout assertions.'
  echo '#include "printoem.h"'
  for h in "$platform_include"/*.h; do
    case $(basename "$h") in afxwin.h) continue ;; esac
    awk -v file="$h" '
      function depth(s,   i, c, d) { d = 0; for (i = 1; i <= length(s); i++) { c = substr(s, i, 1); if (c == "(") d++; else if (c == ")") d-- } return d }
      !open && /static_assert[[:space:]]*\(/ && !/DLGTEMPLATEEX_HEAD|DLGITEMTEMPLATEEX_HEAD|GRPICONDIR/ { open = 1; level = 0; printf "#line %d \"%s\"\n", NR, file; text = substr($0, index($0, "static_assert")) ; level = depth(text); print text; if (level <= 0) open = 0; next }
      open { print; level += depth($0); if (level <= 0) open = 0 }
    ' "$h" | sed 's/\bPROPSHEETPAGEW\b/PROPSHEETPAGEW_V4/g'
  done
} > "$out"
count=$(grep -c '^#line' "$out")
if "$cxx" -std=c++20 -fsyntax-only -municode -DUNICODE -D_UNICODE -Winvalid-pch -include "$pch/winapi.h" \
     -I"$shim" -fmax-errors=0 "$out"; then
  echo "all $count layout assertions of the platform headers hold for the Windows headers"
else
  exit 1
fi

#!/usr/bin/env bash
# Installs what is missing, builds, and prints the built-in test page on a
# printer of the family, PCL or PostScript: a machine root with the package
# installed is made in build/demo-root, and the job written by the printer's
# file port is named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target qx_main_job
build/bin/qxtestpage --root build/demo-root "$@"

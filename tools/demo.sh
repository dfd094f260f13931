#!/usr/bin/env bash
# Installs what is missing, builds, and prints the built-in test page through
# the PCL driver.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
echo "The test-page printer is not wired yet: the build is done, nothing is printed."

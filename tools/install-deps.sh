#!/usr/bin/env bash
# Installs with apt-get whatever the build and the tests need and is missing.
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build pkg-config
  acl
  libgtest-dev libgmock-dev
  libssl-dev
  libgmp-dev
  libfreetype-dev libfontconfig-dev libpng-dev fontconfig fonts-dejavu-core fonts-liberation2
  libsqlite3-dev
  fonts-urw-base35
  ghostscript
  clang libclang-rt-14-dev
  zlib1g-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

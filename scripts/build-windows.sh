#!/usr/bin/env bash
# Cross-builds Tintara.dll for 32-bit and 64-bit Windows with MinGW-w64,
# together with the Windows test hosts.
#
#   scripts/build-windows.sh [extra cmake arguments...]
#
# Results: build-win32/src/exports/ and build-win64/src/exports/ hold Tintara.dll,
# libTintara.dll.a (MinGW hosts) and Tintara.lib (MSVC hosts);
# build-win*/windows/host/ the test hosts with a copy of the DLL.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

for target in i686 x86_64; do
  case $target in
    i686) dir="$root/build-win32" ;;
    x86_64) dir="$root/build-win64" ;;
  esac
  cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/windows/toolchains/$target-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTINTARA_WERROR=ON \
    -DBUILD_TESTING=OFF -DTINTARA_BUILD_TOOLS=OFF "$@" >/dev/null
  cmake --build "$dir"
  echo "build-windows: $dir/src/exports/Tintara.dll"
done

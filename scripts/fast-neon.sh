#!/usr/bin/env bash
# Cross-builds the exactness tests of the fast passes for 64-bit ARM and runs
# them under QEMU, so that the NEON kernels are checked on an x86 machine.
#
#   scripts/fast-neon.sh              the quick tests (tails, bounds, sums)
#   scripts/fast-neon.sh --exhaustive also the exhaustive ones (slow under QEMU)
#
# Needs g++-aarch64-linux-gnu and qemu-user (scripts/packages/fast.list) and
# the GoogleTest sources of Debian's googletest package, built here for ARM.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-fast/neon"
sysroot=/usr/aarch64-linux-gnu
mkdir -p "$dir"

cat > "$dir/aarch64.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH $sysroot $dir/gtest-install)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;$sysroot)
TOOLCHAIN

if [ ! -f "$dir/gtest-install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$dir/gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/aarch64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir/gtest-install" >/dev/null
  cmake --build "$dir/gtest" >/dev/null
  cmake --install "$dir/gtest" >/dev/null
fi

cmake -S "$root" -B "$dir/tintara" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/aarch64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTINTARA_WERROR=ON -DTINTARA_BUILD_TOOLS=OFF \
  -DGTest_DIR="$dir/gtest-install/lib/cmake/GTest" >/dev/null
cmake --build "$dir/tintara" --target fast_tests fast_exhaustive_tests

run() { qemu-aarch64 -L "$sysroot" "$@"; }
run "$dir/tintara/tests/fast/fast_tests" --gtest_brief=1
if [ "${1:-}" = "--exhaustive" ]; then
  run "$dir/tintara/tests/fast/fast_exhaustive_tests" --gtest_brief=1 --gtest_filter='*NEON*'
fi

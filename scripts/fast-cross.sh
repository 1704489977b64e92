#!/usr/bin/env bash
# Cross-builds the exactness tests of the fast passes and runs them under an
# emulator, so that kernels this machine does not build natively are
# checked on it too:
#
#   scripts/fast-cross.sh neon   64-bit ARM under QEMU (the NEON kernels)
#   scripts/fast-cross.sh win32  32-bit Windows under Wine (SSE2, SSE4)
#   scripts/fast-cross.sh win64  64-bit Windows under Wine (SSE2, SSE4)
#
# Add --exhaustive to run the exhaustive tests too, for three profiles (the
# shortest and the longest term list, and the one with infinite weights),
# on four processors so that the machine stays usable; emulated they take
# several minutes.
#
# Installs the packages of scripts/packages/extra/fast-cross.list (cross
# compilers, QEMU, the GoogleTest sources, which are built here for the
# target) when missing; Windows also needs Wine with its 32-bit part, as
# scripts/test-windows.sh installs it.
# Results and emulator state stay in build-fast/<target>.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: scripts/fast-cross.sh neon|win32|win64 [--exhaustive]}"
dir="$root/build-fast/$target"
mkdir -p "$dir"
"$root/scripts/setup.sh" "$root/scripts/packages/extra/fast-cross.list"

gtest_options=()
case $target in
  neon)
    sysroot=/usr/aarch64-linux-gnu
    toolchain="$dir/aarch64.cmake"
    cat >"$toolchain" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH $sysroot $dir/gtest-install)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
    emulator=(qemu-aarch64 -L "$sysroot")
    suffix=""
    filter='*NEON*'
    ;;
  win32 | win64)
    triple=$([ "$target" = win32 ] && echo i686-w64-mingw32 || echo x86_64-w64-mingw32)
    toolchain="$dir/mingw.cmake"
    # GoogleTest needs std::mutex, which the win32 thread model of the
    # shipped DLL's compiler lacks: the tests use the posix variant of the
    # same GCC, linked statically.
    cat >"$toolchain" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $([ "$target" = win32 ] && echo x86 || echo x86_64))
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple $dir/gtest-install)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
TOOLCHAIN
    export WINEPREFIX="$dir/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    [ -d "$WINEPREFIX" ] || timeout 300 wineboot --init >/dev/null 2>&1
    emulator=(wine)
    suffix=".exe"
    filter='*SSE*'
    ;;
  *)
    echo "fast-cross: unknown target $target" >&2
    exit 2
    ;;
esac

if [ ! -f "$dir/gtest-install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$dir/gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir/gtest-install" "${gtest_options[@]}" >/dev/null
  cmake --build "$dir/gtest" >/dev/null
  cmake --install "$dir/gtest" >/dev/null
fi

emulator_list="$(IFS=';'; echo "${emulator[*]}")"
cmake -S "$root" -B "$dir/tintara" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator_list" -DCMAKE_BUILD_TYPE=Release -DTINTARA_WERROR=ON \
  -DTINTARA_BUILD_TOOLS=OFF -DGTest_DIR="$dir/gtest-install/lib/cmake/GTest" >/dev/null
cmake --build "$dir/tintara" --target fast_tests fast_exhaustive_tests

"${emulator[@]}" "$dir/tintara/tests/fast/fast_tests$suffix" --gtest_brief=1
if [ "${2:-}" = "--exhaustive" ]; then
  taskset -c 0-3 "${emulator[@]}" "$dir/tintara/tests/fast/fast_exhaustive_tests$suffix" --gtest_brief=1 \
    --gtest_filter="$filter:-*_T1:*_T2:*_T3:*_T6:*_T7:*_T8:*_T9:*_T10:*_T11:*_T14:*_T20:*_T23:*_T26:*_T35Zeros"
fi

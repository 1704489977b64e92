#!/usr/bin/env bash
# The long runs: the library soak of 100 000 rounds, the same under
# valgrind, and `tintara correct` on an 8-bit image of more than 2^32
# samples against its bands (about 11 GB of disk in TINTARA_SOAK_DIR,
# default build-hostile-soak/tests/soak). Takes a few minutes.
#   scripts/soak.sh                 # all soak tests
#   scripts/soak.sh -R soak_huge    # ctest arguments pick some
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SOAK_BUILD_DIR:-$root/build-hostile-soak}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTINTARA_SOAK_HUGE=ON >/dev/null
cmake --build "$build" --target soak_library_tests soak_huge_image_tests tintara_cli
cd "$build"
ctest -L soak --output-on-failure "$@"

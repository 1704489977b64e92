#!/usr/bin/env bash
# The chart finder on generated scans of real charts (bench/ChartFinderBench.cpp):
# how many of 56 honest scans it finds without corners, the corner error, the
# held-out dE00 of a profile fitted from the found corners against one from
# the true corners, and that none of 23 wrong inputs is taken for a match;
# beside Argyll's scanin on the same images (TIFF, with Argyll's it8.cht or
# ColorChecker.cht and the reference as .cie) where it is installed; and the
# time to find the chart in a 50-megapixel scan on 1 and on 4 threads, both
# pinned to the same 4 cores.
#   scripts/bench-finder.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench-finder}"
cores="${CORES:-0-3}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTINTARA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tintara_chart_bench >/dev/null
bench="$build/bench/tintara_chart_bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

taskset -c "$cores" "$bench" run "$work"

echo
if command -v scanin >/dev/null && [[ -d /usr/share/color/argyll/ref ]]; then
  echo "Argyll's scanin on the same scans:"
  while read -r name cht _; do
    ( cd "$work" && timeout 300 scanin -v0 "$name.tif" "/usr/share/color/argyll/ref/$cht" "$name.cie" >/dev/null 2>&1 ) || true
  done <"$work/list.txt"
  "$bench" compare "$work"
else
  echo "scanin: not installed (Debian: argyll, argyll-ref); no peer readings"
fi

echo
taskset -c "$cores" "$bench" time 1
taskset -c "$cores" "$bench" time 4

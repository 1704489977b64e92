#!/usr/bin/env bash
# Throughput of `tintara correct` on a 16-bit scan of 50 megapixels (made in
# a temporary folder), with 1 worker thread and with one per core:
#   scripts/bench-tools.sh [BUILD_DIR] [PROFILE]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench-tools}"
profile="${2:-$root/examples/positive.ini}"
width=8660
height=5800

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target tintara_cli tintara_samples >/dev/null
tintara="$build/tools/tintara/tintara"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/tools/samples/tintara_samples" noise "$width" "$height" 16 "$work/scan.ppm"
megapixels="$(awk "BEGIN { printf \"%.1f\", $width * $height / 1e6 }")"
echo "16-bit scan: $width x $height ($megapixels MP), profile $(basename "$profile"), $(nproc) cores"

for threads in 1 "$(nproc)"; do
  for target in file null; do
    out="$work/out.ppm"
    start="$(date +%s.%N)"
    if [[ $target == file ]]; then
      "$tintara" correct -q -p "$profile" --threads "$threads" -o "$out" "$work/scan.ppm"
    else
      "$tintara" correct -q -p "$profile" --threads "$threads" -o - "$work/scan.ppm" >/dev/null
    fi
    end="$(date +%s.%N)"
    awk -v t="$threads" -v where="$target" -v s="$start" -v e="$end" -v mp="$megapixels" \
      'BEGIN { printf "threads %3d  output %-4s  %6.2f s  %6.1f MP/s\n", t, where, e - s, mp / (e - s) }'
  done
done

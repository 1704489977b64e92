#!/usr/bin/env bash
# Whole-file conversions: tintara against tificc (Little CMS) and
# ImageMagick's convert on the same files, and the bytes alone as the floor.
# The scans are made here (smooth gradients with noise in the low bits, as a
# sensor gives them), nothing is stored:
#   scripts/bench-files.sh [BUILD_DIR] [BASELINE_TINTARA]
# BASELINE_TINTARA, if given, is an earlier tintara program timed beside
# this one ("today"). Every time is the best of BENCH_RUNS runs (default 2);
# the machine, its instruction sets and its load are printed, since other
# work skews the ratios. Every command runs pinned to the cores BENCH_CPUS
# names (taskset's list; default all), the peers as much as tintara.
# ImageMagick converts as a user would: the scan's space assigned and the
# output's converted to, each with -profile.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench-files}"
baseline="${2:-}"
profile="$root/examples/positive.ini"
icc=/usr/share/color/argyll/ref/ProPhoto.icm
[[ -f $icc ]] || icc='*sRGB'
srgb=/usr/share/color/argyll/ref/sRGB.icm
cpus="${BENCH_CPUS:-0-$(($(nproc) - 1))}"
source "$root/scripts/bench-machine.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j4 --target tintara_cli tintara_samples >/dev/null
tintara="$build/tools/tintara/tintara"
samples="$build/tools/samples/tintara_samples"
work="$(mktemp -d "${TMPDIR:-/var/tmp}/bench-files.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cores="$(nproc)"

"$samples" scan 8660 5800 16 none "$work/u50.tif"
"$samples" scan 8660 5800 16 deflate "$work/d50.tif"
"$samples" scan 4240 2830 16 none "$work/p12.png"
"$samples" scan 8660 5800 16 none "$work/p50.png"
"$samples" scan 8660 5800 8 none "$work/j50.jpg"

# Seconds of the best of BENCH_RUNS runs of a command.
best() {
  local best_time="" t start end
  for _ in $(seq "${BENCH_RUNS:-2}"); do
    rm -f "$work"/out.*
    start="$(date +%s.%N)"
    # A program that cannot do the conversion (an older tintara and JPEG)
    # shows as "-".
    if declare -F "$1" >/dev/null; then
      "$@" >/dev/null 2>&1 || { echo "-"; return 0; }
    else
      taskset -c "$cpus" "$@" >/dev/null 2>&1 || { echo "-"; return 0; }
    fi
    end="$(date +%s.%N)"
    t="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')"
    if [[ -z $best_time ]] || awk -v a="$t" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then best_time="$t"; fi
  done
  echo "$best_time"
}

# The bytes alone: the input read once and the output (as tintara wrote
# it) written once, synced to disk as tintara syncs its output.
read_once() { cat "$1" >/dev/null; }
write_synced() { dd if="$1" of="$2" bs=4M conv=fsync status=none; }
io_floor() {
  local in="$1" out="$2"
  # The output's bytes come from the page cache, as tintara's come from memory.
  cat "$out" >/dev/null
  awk -v a="$(best read_once "$in")" -v b="$(best write_synced "$out" "$work/copy.out")" \
    'BEGIN { printf "%.3f", a + b }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-" && b > 0) printf "%.2f", a / b; else printf "-" }'; }

echo "scans: 8660 x 5800 16-bit RGB (50.2 MP), 4240 x 2830 16-bit RGB PNG (12.0 MP), 8660 x 5800 8-bit JPEG"
machine_line
echo "pinned to cores $cpus ($(taskset -c "$cpus" nproc) of $cores)"
echo "tintara: profile $(basename "$profile"); tificc: -w16 -i$(basename "$icc") -o*sRGB;" \
  "convert: -profile $(basename "$icc") -profile $(basename "$srgb")"
echo
printf "%-28s %8s %8s %8s %8s %8s %8s %8s  %s\n" conversion tintara "-j 1" today tificc convert cp "io" \
  "tificc/tintara convert/tintara today/tintara tintara/cp tintara/io"

# name input output-extension tintara-options convert-options tificc(yes/no)
run() {
  local name="$1" in="$2" ext="$3" topts="$4" copts="$5" peer="$6"
  local out="$work/out.$ext" t t1 base="-" tc="-" ic="-" c floor
  # shellcheck disable=SC2086
  t="$(best "$tintara" correct -q -p "$profile" $topts -o "$out" "$in")"
  # shellcheck disable=SC2086
  t1="$(best "$tintara" correct -q -p "$profile" --threads 1 $topts -o "$out" "$in")"
  if [[ -n $baseline ]]; then
    # shellcheck disable=SC2086
    base="$(best "$baseline" correct -q -p "$profile" $(echo "$topts" | sed 's/--predictor [a-z]*//') -o "$out" "$in")"
  fi
  if [[ $peer == yes ]]; then
    tc="$(best tificc -w16 "-i$icc" '-o*sRGB' "$in" "$out")"
  fi
  # shellcheck disable=SC2086
  ic="$(best convert "$in" -profile "$icc" -profile "$srgb" $copts "$out")"
  c="$(best cp "$in" "$work/out.copy")"
  "$tintara" correct -q -p "$profile" $topts -o "$work/kept.$ext" "$in"
  floor="$(io_floor "$in" "$work/kept.$ext")"
  printf "%-28s %8s %8s %8s %8s %8s %8s %8s  %s %s %s %s %s\n" "$name" "$t" "$t1" "$base" "$tc" "$ic" "$c" "$floor" \
    "$(ratio "$tc" "$t")" "$(ratio "$ic" "$t")" "$(ratio "$base" "$t")" "$(ratio "$t" "$c")" "$(ratio "$t" "$floor")"
  rm -f "$work/kept.$ext"
}

run "TIFF none -> none, 50 MP" "$work/u50.tif" tif "" "-compress none" yes
run "TIFF deflate -> deflate" "$work/d50.tif" tif "" "-compress zip" yes
run "TIFF none -> deflate" "$work/u50.tif" tif "--compression deflate" "-compress zip" no
# Today's writer always differenced for LZW and deflate: the first LZW row
# asks for the same; without a predictor LZW expands noisy 16-bit data.
run "TIFF none -> LZW+predictor" "$work/u50.tif" tif "--compression lzw --predictor horizontal" \
  "-compress lzw -define tiff:predictor=2" no
run "TIFF none -> LZW" "$work/u50.tif" tif "--compression lzw" "-compress lzw" no
run "PNG -> PNG, 12 MP" "$work/p12.png" png "" "" no
run "PNG -> PNG, 50 MP" "$work/p50.png" png "" "" no
run "JPEG -> JPEG q95, 50 MP" "$work/j50.jpg" jpg "" "-quality 95" no
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

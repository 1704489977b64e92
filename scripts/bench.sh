#!/usr/bin/env bash
# Builds the throughput benchmark of the pixel passes (build-bench) and runs
# it: fast and reference passes for T = 4, 10, 20, 35 at both depths, Little
# CMS transforms between matrix-shaper profiles (8-bit through its
# matrix-shaper path, 16-bit through the table its optimiser precalculates)
# and the memory floors, then the table of ratios with the targets they
# must reach. The machine (processor, instruction sets, load) is printed
# first.
#
#   scripts/bench.sh [Google Benchmark flags...]
#
# Three repetitions unless --benchmark_repetitions is given, interleaved;
# the table uses the best of them. Pinned to one processor with taskset when it is there:
# TINTARA_BENCH_CPU chooses which (default: the last one).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-bench"

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTINTARA_BUILD_BENCH=ON \
  -DBUILD_TESTING=OFF -DTINTARA_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir" -j4 --target tintara_bench >/dev/null

# Repetitions run interleaved in random order, so that a slow spell of a
# shared machine falls on every case alike rather than on one.
args=("$@")
case " ${args[*]-} " in
  *" --benchmark_repetitions="*) ;;
  *) args+=("--benchmark_repetitions=3") ;;
esac
case " ${args[*]-} " in
  *" --benchmark_enable_random_interleaving"*) ;;
  *) args+=("--benchmark_enable_random_interleaving=true") ;;
esac

source "$root/scripts/bench-machine.sh"
machine_line

pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c "${TINTARA_BENCH_CPU:-$(($(nproc) - 1))}")
fi
exec "${pin[@]}" "$dir/bench/tintara_bench" "${args[@]}"

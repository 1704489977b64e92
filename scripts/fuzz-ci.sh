#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) and runs each for FUZZ_SECONDS (default 60), all at once: the
# stage takes FUZZ_SECONDS however many targets there are, plus
# the build.
# Fails when any target reports a finding (crash, sanitizer report, leak,
# timeout, out-of-memory) or cannot run.
#
#   scripts/fuzz-ci.sh                      # CI: about a minute per target
#   FUZZ_SECONDS=3600 scripts/fuzz-ci.sh    # a longer run
#   FUZZ_TARGETS="fuzz_activation" scripts/fuzz-ci.sh
#
# Each target starts from its committed seeds (fuzz/corpus/<name>/) and a
# working corpus kept in build-fuzz/corpus/<target>/, which grows from run
# to run. Findings go to build-fuzz/findings/<target>/ (those of the run
# before to build-fuzz/findings-earlier/); rerun one with
#   build-fuzz/fuzz/<target> build-fuzz/findings/<target>/crash-...
# Every run appends its final statistics to build-fuzz/fuzz-history.txt.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
# No input of a few kilobytes may make an image reader (or libtiff or
# libpng inside it) obtain more than 64 MiB at once, nor the chart
# measurement on images of at most 64 x 64 pixels, nor the command line.
# The profile fuzzers expand their inputs to lines of megabytes, so they
# get more room, and so do the readers built on Little CMS (measurement
# files, ICC profiles), which take what a file's header claims, the
# profile tools and the writers (zstd at level 19 holds tables of 64 MiB).
# From a stream the readers may decode an image whole within 256 MiB of
# samples, whose JPEG coefficients take twice that.
image_malloc_limit_mb=64
profile_malloc_limit_mb=512
stream_malloc_limit_mb=640

"$root/scripts/setup.sh"

mkdir -p "$build"
# -O1, as usual for fuzzing: -O2 doubles the build time for little speed.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DTINTARA_FUZZ=ON -DBUILD_TESTING=OFF -DTINTARA_BUILD_TOOLS=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target tintara_fuzzers

targets="${FUZZ_TARGETS:-$(cat "$build/fuzzers.txt")}"
if ! grep -q fuzz_tiff_reader <<<"$targets"; then
  echo "fuzz-ci: note: no image reader fuzzers (the tintara_imageio library is not part of this build)" >&2
fi

declare -A pid
for target in $targets; do
  seeds="$root/fuzz/corpus/${target#fuzz_}"
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  # Findings of an earlier run are kept aside, so that only this run's count.
  if [[ -d $findings ]] && [[ -n "$(ls -A "$findings")" ]]; then
    mkdir -p "$build/findings-earlier"
    rm -rf "$build/findings-earlier/$target"
    mv "$findings" "$build/findings-earlier/$target"
  fi
  mkdir -p "$work" "$findings"
  dict=()
  malloc_limit_mb=$image_malloc_limit_mb
  case $target in
  fuzz_profile_* | fuzz_activation | fuzz_engine_handles)
    dict=(-dict="$root/fuzz/profile.dict")
    malloc_limit_mb=$profile_malloc_limit_mb
    ;;
  fuzz_measurement_files | fuzz_icc_file | fuzz_image_writers)
    malloc_limit_mb=$profile_malloc_limit_mb
    ;;
  fuzz_stdin_readers)
    malloc_limit_mb=$stream_malloc_limit_mb
    ;;
  esac
  "$build/fuzz/$target" "$work" "$seeds" "${dict[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=30 -rss_limit_mb=2560 -malloc_limit_mb="$malloc_limit_mb" -artifact_prefix="$findings/" >"$build/$target.log" 2>&1 &
  pid[$target]=$!
done

failed=()
printf '%-26s %10s %14s  %s\n' target seconds executions result
for target in $targets; do
  rc=0
  wait "${pid[$target]}" || rc=$?
  log="$build/$target.log"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  took="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)"
  found="$(find "$build/findings/$target" -type f | head -1)"
  result=ok
  if [[ $rc -ne 0 || -n $found ]]; then
    result="FINDING (exit $rc) ${found:-see $log}"
    failed+=("$target")
  fi
  printf '%-26s %10s %14s  %s\n' "$target" "${took:-?}" "${runs:-?}" "$result"
  printf '%s %s seconds=%s executions=%s result=%s\n' "$(date -u +%FT%TZ)" "$target" "${took:-?}" \
    "${runs:-?}" "$result" >>"$build/fuzz-history.txt"
done
for target in "${failed[@]}"; do
  echo "--- $target: $build/$target.log" >&2
  grep -m1 -A30 -E 'ERROR: |runtime error|fuzz: ' "$build/$target.log" >&2 || tail -40 "$build/$target.log" >&2
done
((${#failed[@]} == 0))

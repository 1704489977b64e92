#!/usr/bin/env bash
# Held-out CIEDE2000 of `tintara fit` against Argyll's colprof (shaper/matrix
# -qm -as, cLUT -qm -ax) on the same synthetic data: an IT8-like target
# through the synthetic flatbed with noise, TRAIN random patches to fit on
# and the rest held out.
#   scripts/bench-fit.sh [BUILD_DIR]
# Settings from the environment: PATCHES (2871), TRAIN (288), NOISE (0.002,
# standard deviation on the 0..1 scale), SEED (7), SPACE (prophoto).
#
# Tintara's profiles are applied by `tintara correct` to 8-bit and 16-bit
# images of the held-out device RGB, so the figures are those of the engine's
# real passes. colprof's profiles are applied by Argyll's xicclu, absolute
# colorimetric (the references are measured values, not scaled to the
# paper's white), to the same 8-bit and 16-bit device values (rows "8-bit",
# "16-bit": what a scan of that depth holds) and to the unrounded device RGB
# of the measurements (row "float", which no scan delivers).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench-fit}"
patches="${PATCHES:-2871}"
train="${TRAIN:-288}"
noise="${NOISE:-0.002}"
seed="${SEED:-7}"
space="${SPACE:-prophoto}"

for program in colprof xicclu; do
  command -v "$program" >/dev/null || { echo "bench-fit: $program not found (Debian: argyll)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target tintara_cli tintara_fitbench >/dev/null
tintara="$build/tools/tintara/tintara"
fitbench="$build/tools/fitbench/fitbench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$fitbench" split --patches "$patches" --train "$train" --noise "$noise" --seed "$seed" \
  "$work/train.ti3" "$work/held.ti3"
held=$((patches - train))
echo "synthetic flatbed: $patches patches, $train to train, $held held out; noise $noise; seed $seed"
echo
printf '%-36s %-7s %6s %6s %6s %6s %9s\n' "held-out dE00" "input" "mean" "median" "p95" "max" "fit time"

seconds_since() { awk "BEGIN { printf \"%.1f s\", $(date +%s.%N) - $1 }"; }
row() { # label input "mean median p95 max" time
  read -r mean median p95 max <<<"$3"
  printf '%-36s %-7s %6s %6s %6s %6s %9s\n' "$1" "$2" "$mean" "$median" "$p95" "$max" "$4"
}

# The held-out device RGB, one line a patch, on 0..1: as the measurements
# hold it (float), and as the 8-bit and 16-bit images hold it, rounded as
# `fitbench image` rounds it for Tintara's passes, so that every profile is
# scored on the same device values.
awk 'data && /^END_DATA/ { exit } data { printf "%.17g %.17g %.17g\n", $2 / 100, $3 / 100, $4 / 100 } /^BEGIN_DATA$/ { data = 1 }' \
  "$work/held.ti3" >"$work/held-float.txt"
"$fitbench" image "$work/held.ti3" "$work/held8.tif" "$work/held16.tif"
for depth in 8 16; do
  "$fitbench" pixels "$work/held$depth.tif" >"$work/held-$depth.txt"
done

for algorithm in s x; do
  name="colprof-$algorithm"
  cp "$work/train.ti3" "$work/$name.ti3"
  start="$(date +%s.%N)"
  (cd "$work" && colprof -qm -a"$algorithm" "$name" >/dev/null)
  took="$(seconds_since "$start")"
  label="colprof -qm -a$algorithm ($([[ $algorithm == s ]] && echo shaper/matrix || echo cLUT))"
  for input in 8 16 float; do
    xicclu -s1 -ff -ia -pl "$work/$name.icc" <"$work/held-$input.txt" |
      awk '/->/ { print $(NF - 3), $(NF - 2), $(NF - 1) }' >"$work/$name-$input-lab.txt"
    row "$label" "$([[ $input == float ]] && echo float || echo "$input-bit")" \
      "$("$fitbench" score-lab "$work/held.ti3" "$work/$name-$input-lab.txt")" "$took"
    took=""
  done
done

if "$tintara" fit --help >/dev/null 2>&1; then
  for terms in 20 auto; do
    profile="$work/tintara-$terms.ini"
    start="$(date +%s.%N)"
    "$tintara" fit -q --space "$space" --terms "$terms" -o "$profile" --report "$work/report-$terms.json" \
      "$work/train.ti3" >/dev/null
    took="$(seconds_since "$start")"
    for depth in 8 16; do
      "$tintara" correct -q -p "$profile" -o "$work/out$depth.tif" "$work/held$depth.tif"
      row "tintara fit --terms $terms ($space)" "$depth-bit" \
        "$("$fitbench" score-image --space "$space" "$work/held.ti3" "$work/out$depth.tif")" "$took"
      took=""
    done
  done
else
  for terms in 20 auto; do
    for depth in 8 16; do
      row "tintara fit --terms $terms ($space)" "$depth-bit" "- - - -" "missing"
    done
  done
  echo "(this build's tintara has no fit command)"
fi

#!/usr/bin/env bash
# Held-out CIEDE2000 of `tintara fit` against Argyll's colprof (shaper/matrix
# -qm -as, cLUT -qm -ax) on the same synthetic data: an IT8-like target
# through the synthetic flatbed with noise, TRAIN random patches to fit on
# and the rest held out.
#   scripts/bench-fit.sh [BUILD_DIR]
# Settings from the environment: PATCHES (2871), TRAIN (288), NOISE (0.002,
# standard deviation on the 0..1 scale), SEED (7), SPACE (prophoto).
#
# colprof's profiles are applied to the held-out device RGB by Argyll's
# xicclu, absolute colorimetric (the references are measured values, not
# scaled to the paper's white). Tintara's profiles are applied by
# `tintara correct` to 8-bit and 16-bit images of the held-out device RGB, so
# the figures are those of the engine's real passes.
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
printf '%-36s %-7s %6s %6s %6s %6s %9s\n' "held-out dE00" "pass" "mean" "median" "p95" "max" "fit time"

seconds_since() { awk "BEGIN { printf \"%.1f s\", $(date +%s.%N) - $1 }"; }
row() { # label pass "mean median p95 max" time
  read -r mean median p95 max <<<"$3"
  printf '%-36s %-7s %6s %6s %6s %6s %9s\n' "$1" "$2" "$mean" "$median" "$p95" "$max" "$4"
}

# The held-out device RGB, one line a patch, on 0..1.
awk 'data && /^END_DATA/ { exit } data { print $2 / 100, $3 / 100, $4 / 100 } /^BEGIN_DATA$/ { data = 1 }' \
  "$work/held.ti3" >"$work/held-rgb.txt"

for algorithm in s x; do
  name="colprof-$algorithm"
  cp "$work/train.ti3" "$work/$name.ti3"
  start="$(date +%s.%N)"
  (cd "$work" && colprof -qm -a"$algorithm" "$name" >/dev/null)
  took="$(seconds_since "$start")"
  xicclu -s1 -ff -ia -pl "$work/$name.icc" <"$work/held-rgb.txt" |
    awk '/->/ { print $(NF - 3), $(NF - 2), $(NF - 1) }' >"$work/$name-lab.txt"
  label="colprof -qm -a$algorithm ($([[ $algorithm == s ]] && echo shaper/matrix || echo cLUT))"
  row "$label" "float" "$("$fitbench" score-lab "$work/held.ti3" "$work/$name-lab.txt")" "$took"
done

if "$tintara" fit --help >/dev/null 2>&1; then
  "$fitbench" image "$work/held.ti3" "$work/held8.tif" "$work/held16.tif"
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

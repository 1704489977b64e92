#!/usr/bin/env bash
# Held-out CIEDE2000 of `tintara fit` against Argyll's colprof (shaper/matrix
# -qm -as, cLUT -qm -ax) on the same synthetic data: an IT8-like target
# through the synthetic flatbed with noise, TRAIN random patches to fit on
# and the rest held out.
#   scripts/bench-fit.sh [BUILD_DIR]
# Settings from the environment: PATCHES (2871), TRAIN (288), NOISE (0.002,
# standard deviation on the 0..1 scale), SEED (7), SPACE (prophoto), CPUS
# (the cores both profilers are pinned to, taskset's list; default 0-3),
# CLUT (1: also colprof's cLUT, which takes minutes; 0 leaves it out),
# REPEAT (3: interleaved runs of colprof -qm -as and tintara fit --terms
# auto for the closing ratios, medians of each).
#
# Every profiler runs pinned to the same cores; tintara fits on as many
# threads as CPUS names, colprof on the one it uses. Each row prints the
# fit's wall time and its processor time (user and system), and how many
# cores it used (processor time over wall time), so the two compare both by
# waiting and by work.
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
cpus="${CPUS:-0-3}"
clut="${CLUT:-1}"
repeat="${REPEAT:-3}"
source "$root/scripts/bench-machine.sh"

for program in colprof xicclu; do
  command -v "$program" >/dev/null || { echo "bench-fit: $program not found (Debian: argyll)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j4 --target tintara_cli tintara_fitbench >/dev/null
tintara="$build/tools/tintara/tintara"
fitbench="$build/tools/fitbench/fitbench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$fitbench" split --patches "$patches" --train "$train" --noise "$noise" --seed "$seed" \
  "$work/train.ti3" "$work/held.ti3"
held=$((patches - train))
threads="$(taskset -c "$cpus" nproc)"
echo "synthetic flatbed: $patches patches, $train to train, $held held out; noise $noise; seed $seed"
machine_line
echo "both profilers pinned to cores $cpus ($threads); tintara fit -j $threads"
echo
printf '%-36s %-7s %6s %6s %6s %6s %9s %9s %6s\n' "held-out dE00" "input" "mean" "median" "p95" "max" "wall" "CPU" "cores"

# Runs a command pinned to the cores, its wall and processor time (user +
# system) left in $timing as "wall CPU cores".
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" taskset -c "$cpus" "$@"
  timing="$(awk '{ cpu = $2 + $3; printf "%.2f s %.2f s %.1f", $1, cpu, ($1 > 0 ? cpu / $1 : 0) }' "$work/time")"
}
row() { # label input "mean median p95 max" "wall CPU cores"
  read -r mean median p95 max <<<"$3"
  local wall="" cpu="" used=""
  [[ -n $4 ]] && read -r wall _ cpu _ used <<<"$4"
  printf '%-36s %-7s %6s %6s %6s %6s %9s %9s %6s\n' "$1" "$2" "$mean" "$median" "$p95" "$max" \
    "${wall:+$wall s}" "${cpu:+$cpu s}" "$used"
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

algorithms=(s)
[[ $clut == 1 ]] && algorithms+=(x)
for algorithm in "${algorithms[@]}"; do
  name="colprof-$algorithm"
  cp "$work/train.ti3" "$work/$name.ti3"
  timed colprof -qm -a"$algorithm" "$work/$name" >/dev/null
  took="$timing"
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
    timed "$tintara" fit -q -j "$threads" --space "$space" --terms "$terms" -o "$profile" \
      --report "$work/report-$terms.json" "$work/train.ti3" >/dev/null 2>>"$work/fit.log"
    took="$timing"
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
      row "tintara fit --terms $terms ($space)" "$depth-bit" "- - - -" ""
    done
  done
  echo "(this build's tintara has no fit command)"
fi

# The ratios, from REPEAT interleaved runs on the same training file and
# the same cores: the median wall and processor time of each side.
if [[ $repeat -gt 0 ]] && "$tintara" fit --help >/dev/null 2>&1; then
  : >"$work/colprof.times"
  : >"$work/tintara.times"
  for _ in $(seq "$repeat"); do
    timed colprof -qm -as "$work/colprof-s" >/dev/null
    echo "$timing" >>"$work/colprof.times"
    timed "$tintara" fit -q --force --replace -j "$threads" --space "$space" --terms auto -o "$work/tintara-ratio.ini" \
      "$work/train.ti3" >/dev/null 2>>"$work/fit.log"
    echo "$timing" >>"$work/tintara.times"
  done
  median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  cw="$(median "$work/colprof.times" 1)"
  cc="$(median "$work/colprof.times" 3)"
  tw="$(median "$work/tintara.times" 1)"
  tc="$(median "$work/tintara.times" 3)"
  echo
  echo "medians of $repeat interleaved runs, cores $cpus: colprof -qm -as $cw s wall, $cc s CPU;" \
    "tintara fit --terms auto -j $threads $tw s wall, $tc s CPU"
  awk -v cw="$cw" -v cc="$cc" -v tw="$tw" -v tc="$tc" 'BEGIN {
    printf "wall colprof/tintara %.2f (target > 1); CPU tintara/colprof %.2f (target <= 2)\n", cw / tw, tc / cc }'
fi

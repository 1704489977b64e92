#!/usr/bin/env bash
# Throughput of tintara-batch on its LocalCluster (one worker process per
# core, one engine each) against one `tintara correct` run (all the same
# cores, one engine per thread) over the same scans, both pinned to the
# cores BENCH_CPUS names (taskset's list; default all this shell may use)
# and each taking as many as the thread policy counts there. The two run in
# turn BENCH_RUNS times (default 3); every run is printed, then both sides'
# medians and their ratio: the batch's overhead (its cluster started and
# stopped inside the timed run, the checksums, the manifest) is small when
# the ratio is near 1 (target: >= 0.8).
#
#   scripts/bench-batch.sh            40 scans of 12 megapixels, 8-bit, as
#                                     uncompressed TIFF, deflate TIFF and PNG
#   BENCH_CPUS=2-7 BENCH_KINDS="tiff deflate" scripts/bench-batch.sh
#   BENCH_FILES=200 BENCH_MEGAPIXELS=4 BENCH_BITS=16 BENCH_KINDS="tiff png" scripts/bench-batch.sh
#
# Needs about 3 x files x megapixels x 3 x bits/8 MB of disk at peak (4.4 GB
# for the default; each kind's files are removed before the next) under
# BENCH_DIR (default: a folder in TMPDIR, removed at the end). The machine
# should be otherwise idle; the load average is printed before and after
# every run so that a shared machine's figures can be judged.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

files="${BENCH_FILES:-40}"
megapixels="${BENCH_MEGAPIXELS:-12}"
bits="${BENCH_BITS:-8}"
runs="${BENCH_RUNS:-3}"
cpus="${BENCH_CPUS:-$(taskset -pc $$ | sed 's/.*: //')}"
pin=(taskset -c "$cpus")
cores="$("${pin[@]}" nproc)"
py=/usr/bin/python3

if [[ ! -f build/release/CMakeCache.txt ]]; then
  cmake --preset release -DTINTARA_BUILD_BENCH=OFF >/dev/null
fi
cmake --build --preset release -j "${TINTARA_BUILD_JOBS:-4}" --target tintara_cli >/dev/null
program="$PWD/build/release/tools/tintara/tintara"

if [[ -n "${BENCH_DIR:-}" ]]; then
  work="$BENCH_DIR"
  mkdir -p "$work"
  trap 'rm -rf "$work/in" "$work/single" "$work/batch" "$work/site"' EXIT
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/tintara-bench-batch.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
TINTARA_BUILD_JOBS="${TINTARA_BUILD_JOBS:-4}" "$py" -m pip install --quiet --no-build-isolation --no-index \
  --no-deps --root-user-action=ignore --target "$work/site" ./python
export PYTHONPATH="$work/site"

# A profile of 10 terms with a tone curve on every channel, and the scans:
# noise with a gradient, each file different.
cat >"$work/profile.ini" <<'INI'
[Matrix]
T0=0.92
T1=0.05
T2=0.01
T3=0.02
T4=-0.01
T5=0.003
T6=0.002
T7=-0.004
T8=0.001
T9=0.01
T10=0.04
T11=0.9
T12=0.03
T13=0.01
T14=0.002
T15=-0.003
T16=0.001
T17=0.002
T18=-0.001
T19=0.005
T20=0.02
T21=0.06
T22=0.91
T23=-0.02
T24=0.004
T25=0.001
T26=0.003
T27=-0.002
T28=0.001
T29=0.008
[CoefR]
R0=0
R1=1
R2=0.02
R3=-0.02
R4=0
R5=0
[CoefG]
G0=0
G1=1
G2=0
G3=0
G4=0
G5=0
[CoefB]
B0=0.001
B1=0.98
B2=0.01
B3=0
B4=0
B5=0
[CurvePoint]
Count=1 1 1
R=128 134
G=128 130
B=128 126
INI

load() { cut -d' ' -f1-3 /proc/loadavg; }
# Seconds since start (date +%s%N), without bc, which a minimal system lacks.
seconds_since() { local ns=$(($(date +%s%N) - $1)); printf '%d.%09d' $((ns / 1000000000)) $((ns % 1000000000)); }
echo "machine: $(nproc --all) cores; both sides pinned to cores $cpus ($cores of them)"

# Each kind of input in turn, its files made, corrected both ways and
# removed before the next: uncompressed TIFF, deflate TIFF, PNG (the outputs
# keep the input's kind and compression, so writing costs what it would).
for kind in ${BENCH_KINDS:-tiff deflate png}; do
case "$kind" in
  tiff) ext=tif compression=none ;;
  deflate) ext=tif compression=deflate ;;
  png) ext=png compression=none ;;
  *) echo "bench-batch: unknown kind '$kind' (tiff, deflate, png)" >&2; exit 2 ;;
esac
echo
echo "== $kind: generating $files scans of $megapixels megapixels, $bits bits ..."
"${pin[@]}" "$py" - "$work/in" "$files" "$megapixels" "$bits" "$ext" "$compression" <<'PY'
import concurrent.futures, os, sys
import numpy as np
import tintara
out, files, megapixels, bits = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
ext, compression = sys.argv[5], sys.argv[6]
os.makedirs(out, exist_ok=True)
height = int((megapixels * 1e6 * 3 / 4) ** 0.5)
width = int(megapixels * 1e6 / height)
dtype = np.uint8 if bits == 8 else np.uint16
top = 256 if bits == 8 else 65536

def make(i):
    # Noise with a gradient, each file different (and from its own seed, in
    # whichever process makes it).
    rng = np.random.default_rng(12 + i)
    base = (np.linspace(0, top - 1, width, dtype=np.float64)[None, :, None] * np.ones((height, 1, 3))).astype(dtype)
    noise = rng.integers(0, top // 8, (height, width, 3), dtype=dtype)
    tintara.write_image(os.path.join(out, "scan%04d.%s" % (i, ext)), np.roll(base, 97 * i, axis=1) + noise,
                        **({"compression": compression} if ext == "tif" else {}))

with concurrent.futures.ProcessPoolExecutor(len(os.sched_getaffinity(0))) as pool:
    list(pool.map(make, range(files)))
PY
bytes="$(du -sb "$work/in" | cut -f1)"
# Both sides take their thread and worker counts from the thread policy on
# the pinned cores, as a user's would; BENCH_WORKERS sets the batch's.
threads="$("${pin[@]}" "$py" -c 'import tintara; print(tintara.default_threads())')"
workers="${BENCH_WORKERS:-$threads}"
singles=() batches=()
for run in $(seq "$runs"); do
  echo "load average before run $run: $(load)"
  mkdir -p "$work/single"
  sync
  start=$(date +%s%N)
  "${pin[@]}" "$program" correct -q -p "$work/profile.ini" -o "$work/single" "$work"/in/*."$ext"
  singles+=("$(seconds_since "$start")")
  sample="$(cd "$work/single" && sha256sum "scan0000.$ext" "scan$(printf %04d $((files - 1))).$ext")"
  rm -rf "$work/single"
  sync
  start=$(date +%s%N)
  "${pin[@]}" "$py" -m tintara.batch --quiet --profile "$work/profile.ini" -o "$work/batch" \
    ${BENCH_WORKERS:+--workers "$BENCH_WORKERS"} "$work/in"
  batches+=("$(seconds_since "$start")")
  (cd "$work/batch" && echo "$sample" | sha256sum --quiet -c -) || { echo "batch output differs" >&2; exit 1; }
  rm -rf "$work/batch"
  echo "run $run: tintara correct ${singles[-1]} s, tintara-batch ${batches[-1]} s; load average after: $(load)"
done
rm -rf "$work/in"

"$py" - "$kind" "$files" "$megapixels" "$bytes" "$threads" "$workers" "${singles[*]}" "${batches[*]}" <<'PY'
import statistics, sys
kind = sys.argv[1]
files, mp, size, threads, workers = (int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]),
                                     int(sys.argv[6]))
singles, batches = [list(map(float, arg.split())) for arg in sys.argv[7:9]]
single, batch = statistics.median(singles), statistics.median(batches)
total = files * mp
print("%s: %d files, %.0f megapixels, %.2f GB in; medians of %d runs" % (kind, files, total, size / 1e9,
                                                                           len(singles)))
print("tintara correct (one process, %2d threads):  %7.2f s  %7.1f megapixels/s" % (threads, single, total / single))
print("tintara-batch (%2d worker processes):        %7.2f s  %7.1f megapixels/s" % (workers, batch, total / batch))
print("batch / single throughput: %.2f (target >= 0.8); run by run: %s" % (
    single / batch, " ".join("%.2f" % (s / b) for s, b in zip(singles, batches))))
PY
done

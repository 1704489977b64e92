#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, and shows the
# whole workflow on the bundled samples, writing into out/main-job/:
#   1. a profile fitted to the scan of a colour target (tintara fit), with
#      its held-out error, report, pictures, check and ICC export;
#   2. the fitted profile on the target it was fitted to (reference |
#      corrected, each patch's CIEDE2000), and the sample scans, which no
#      scanner of ours made, through the bundled illustrative profiles of
#      both modes, labelled as such;
#   3. the same correction as a batch on a local Dask cluster through the
#      Python package;
#   4. the profile maker's page (tintara serve): started, its page fetched,
#      the sample's fit made through its API, stopped.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/main-job"
out="$root/out/main-job"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target tintara_cli tintara_samples

tintara="$build/tools/tintara/tintara"
samples="$build/tools/samples/tintara_samples"
chart8="$root/examples/samples/chart-8bit.png"
chart16="$root/examples/samples/chart-16bit.tif"
target="$root/examples/samples/it8-scan.tif"
reference="$root/examples/samples/it8-reference.txt"
rm -rf "$out"
mkdir -p "$out"

run() {
  echo "+ ${*#"$root/"}" >&2
  "$@"
}

# 1. A profile from the uncorrected scan of an IT8-like target: the chart's
# layout chosen from the reference's patch names (--chart auto, printed), the
# chart found in the scan (its corners printed as --corners takes them, and
# drawn in fit-diagnostic.png), the model and its size chosen by cross-validation,
# the errors of every candidate printed (and kept as text and JSON), the
# patches drawn.
fitted="$out/fitted.ini"
run "$tintara" fit --reference "$reference" --space prophoto \
  --diagnostic "$out/fit-diagnostic.png" --save-measurements "$out/fit-measurements.ti3" \
  --report "$out/fit-report.json" --plot "$out/fit-patches.png" --patches "$out/fit-patches.csv" \
  -o "$fitted" "$target" | tee "$out/fit-report.txt"
run "$tintara" lint "$fitted" "$root/examples/example.ini" "$root/examples/positive.ini" | tee "$out/lint.txt"
[[ -s "$out/lint.txt" ]] || echo "lint: no mistakes found in the fitted and the bundled profiles" | tee "$out/lint.txt"
# What the engine makes of the fitted profile, as text: its picture (info
# --plot) applies it to a synthetic chart of no scanner in particular, which
# says nothing of this one; fit-patches.png shows it on its own target.
run "$tintara" info "$fitted" >"$out/fitted-profile.txt"
run "$tintara" icc -o "$out/fitted.icc" "$fitted"
run "$tintara" icc --check "$out/fitted.icc" --grid-step 5 "$fitted" | tee "$out/fitted-icc-check.txt"
run "$tintara" compare "$root/examples/example.ini" "$fitted" >"$out/compare-example-fitted.txt"
# The check a user runs later on a new scan of the target, to see whether the
# scanner has drifted (here the same scan, so well within the limit).
run "$tintara" verify --chart it8 --reference "$reference" --max-mean 1 --patches "$out/verify-patches.csv" \
  "$fitted" "$target" | tee "$out/verify.txt"

# The target itself through the fitted profile, the one scan here that the
# scanner it was fitted to made; the output carries the ICC profile of the
# space it records (ProPhoto) and the record of the correction.
run "$tintara" correct --quiet --profile "$fitted" -o "$out/fitted-target.tif" "$target"
run "$samples" beforeafter "$target" "$out/fitted-target.tif" "$fitted" "$out/fitted-target-before-after.png" \
  "corrected with the profile fitted to this scan, in sRGB"

# 2. The bundled profiles are illustrative: made by hand, for no scanner,
# to show each mode at work (reflective: examples/example.ini; positive:
# examples/positive.ini). Their outputs and pictures say so in their names
# and captions.
for mode in reflective positive; do
  if [[ $mode == reflective ]]; then
    profile="$root/examples/example.ini"
    flag=()
  else
    profile="$root/examples/positive.ini"
    flag=(--positive)
  fi
  name="illustrative-$mode"
  title="corrected with an illustrative $mode profile (no scanner's), sRGB"
  run "$tintara" info --plot "$out/$name-profile.png" "$profile" >"$out/$name-profile.txt"
  run "$tintara" correct --quiet "${flag[@]}" --profile "$profile" -o "$out/$name-8bit.png" "$chart8"
  run "$tintara" correct --quiet "${flag[@]}" --profile "$profile" -o "$out/$name-16bit.tif" "$chart16"
  run "$samples" beforeafter "$chart8" "$out/$name-8bit.png" "$profile" "$out/$name-8bit-before-after.png" "$title"
  run "$samples" beforeafter "$chart16" "$out/$name-16bit.tif" "$profile" "$out/$name-16bit-before-after.png" \
    "$title"
done

# 3. The Python package, built offline into the build folder, and a batch on
# a local cluster of two worker processes: the same bytes as tintara correct.
site="$build/python-site"
rm -rf "$site"
echo "+ pip install --target build/main-job/python-site ./python" >&2
/usr/bin/python3 -m pip install --quiet --no-build-isolation --no-index --no-deps --root-user-action=ignore \
  --target "$site" "$root/python"
run env PYTHONPATH="$site" /usr/bin/python3 -m tintara.batch --profile "$root/examples/example.ini" --workers 2 \
  --manifest "$out/batch-manifest.jsonl" -o "$out/batch" "$chart8" "$chart16"
for name in chart-8bit.png:illustrative-reflective-8bit.png chart-16bit.tif:illustrative-reflective-16bit.tif; do
  cmp -s "$out/batch/${name%%:*}" "$out/${name#*:}" ||
    { echo "main-job: the batch's ${name%%:*} differs from tintara correct's" >&2; exit 1; }
done
echo "batch: both outputs are byte for byte those of tintara correct" >&2

# 4. The page: tintara serve on a free port, the page fetched, the sample
# scan and reference uploaded, the layout chosen from the reference, the
# chart found and fitted through the API,
# the profile downloaded (serve-profile.ini) and compared with tintara fit's
# from the same files; then the server is stopped.
echo "+ tintara serve --port 0" >&2
TINTARA_PYTHON=/usr/bin/python3 PYTHONPATH="$site" "$tintara" serve --port 0 >"$out/serve.log" 2>&1 &
serve_pid=$!
trap 'kill "$serve_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "open http" "$out/serve.log" && break
  sleep 0.1
done
url="$(sed -n 's/^tintara serve: open //p' "$out/serve.log")"
[[ -n "$url" ]] || { echo "main-job: tintara serve did not start:" >&2; cat "$out/serve.log" >&2; exit 1; }
/usr/bin/python3 - "$url" "$target" "$reference" "$out" <<'PY'
import json, sys, time, urllib.request
url, scan, reference, out = sys.argv[1:]
def call(method, path, data=None, kind=None, raw=False, name=None):
    request = urllib.request.Request(url.rstrip("/") + path, data=data, method=method)
    if kind:
        request.add_header("Content-Type", kind)
    if name:
        request.add_header("X-File-Name", name)
    with urllib.request.urlopen(request) as answer:
        body = answer.read()
    return body if raw else json.loads(body)
page = call("GET", "/", raw=True).decode()
assert "Make a profile from the scan of a chart" in page
sid = call("POST", "/api/session")["id"]
for kind, path in (("scan", scan), ("reference", reference)):
    call("PUT", "/api/session/%s/%s" % (sid, kind), open(path, "rb").read(), "application/octet-stream",
         name=path.rsplit("/", 1)[-1])
# No layout named: the page's default, auto, chooses it from the reference.
chart = call("POST", "/api/session/%s/locate" % sid, json.dumps({"chart": "auto"}).encode(), "application/json")
print("serve: layout %s chosen from the reference; chart found %s at --corners %s, %d patches" % (
    chart["layout"]["words"], chart["placement"], chart["corners_argument"], len(chart["patches"])))
call("POST", "/api/session/%s/fit" % sid, b"{}", "application/json")
while True:
    state = call("GET", "/api/session/%s/fit" % sid)
    if state["state"] not in ("queued", "running"):
        break
    time.sleep(0.25)
print("serve: fit %s%s" % (state["state"], ": " + state["error"] if state["error"] else ""))
open(out + "/serve-profile.ini", "wb").write(call("GET", "/api/session/%s/download/profile" % sid, raw=True))
call("DELETE", "/api/session/%s" % sid)
PY
kill "$serve_pid"
wait "$serve_pid" 2>/dev/null || true
trap - EXIT
# The page's profile names the scan as it was uploaded: the program run on
# the same files, named so, writes the same bytes.
( cd "$(dirname "$target")" && "$tintara" fit -q --reference "$(basename "$reference")" \
    -o "$out/serve-fit-cli.ini" "$(basename "$target")" )
cmp -s "$out/serve-profile.ini" "$out/serve-fit-cli.ini" ||
  { echo "main-job: the page's profile differs from tintara fit's" >&2; exit 1; }
echo "serve: the page's profile is byte for byte that of tintara fit" >&2

echo
echo "Results are in $out:"
( cd "$out" && ls -1 )
echo
echo "What to check of the fitted profile: fit-patches.png shows it on the target it was fitted to, each"
echo "patch as reference | corrected in sRGB with its CIEDE2000; fit-report.txt holds its errors through"
echo "the engine's 8-bit and 16-bit passes, cross-validated; fit-diagnostic.png shows where the chart was"
echo "found and each patch measured."
echo "Open $out/fitted-target-before-after.png to see the target scan before (left, its device values"
echo "as they are) and after (right, converted from the profile's ProPhoto RGB to sRGB by Little CMS,"
echo "as a colour-managed viewer of fitted-target.tif, which embeds the ProPhoto ICC profile, shows it)."
echo "The illustrative-* files show the bundled profiles, made by hand for no scanner, at work on sample"
echo "charts in both modes: their colours say nothing of how well a fitted profile corrects."

#!/usr/bin/env bash
# How quickly the profile maker's page answers, through the server a user
# starts (python3 -m tintara.serve on this checkout's build), over HTTP:
#   - a 50-megapixel 16-bit scan of the sample chart (made here by repeating
#     each pixel of examples/samples/it8-scan.tif): its upload, the first
#     view (read, reduced, shown as sRGB) and the chart found in it;
#   - the sample: a corner moved to the patch values measured there, the
#     median and the worst of 40 moves.
# Goals: the first view within 2 s, a corner move within 200 ms.
#
#   scripts/bench-page.sh            BENCH_FACTOR=16 (9088 x 5632, 51 MP)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
py=/usr/bin/python3
factor="${BENCH_FACTOR:-16}"

if [[ ! -f build/release/CMakeCache.txt ]]; then
  cmake --preset release -DTINTARA_BUILD_BENCH=OFF -DTINTARA_BUILD_PYTHON=ON >/dev/null
fi
cmake --build --preset release -j "${TINTARA_BUILD_JOBS:-4}" --target tintara_python >/dev/null
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tintara-bench-page.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/site/tintara"
cp -r python/tintara/. "$scratch/site/tintara/"
rm -f "$scratch"/site/tintara/_tintara*.so
cp build/release/python/_tintara*.so "$scratch/site/tintara/"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

PYTHONPATH="$scratch/site" PYTHONDONTWRITEBYTECODE=1 "$py" - "$factor" "$scratch" <<'PY'
import http.client, json, statistics, subprocess, sys, time
import numpy as np
import tintara

factor, scratch = int(sys.argv[1]), sys.argv[2]
sample = tintara.read_image("examples/samples/it8-scan.tif")
big = np.ascontiguousarray(np.repeat(np.repeat(sample.pixels, factor, 0), factor, 1))
big_path = scratch + "/big.tif"
tintara.write_image(big_path, big, compression="none")
height, width = big.shape[:2]
del big

server = subprocess.Popen([sys.executable, "-m", "tintara.serve", "--port", "0"], stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline().rsplit(":", 1)[1].strip("/\n"))
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)

def call(method, path, body=None, headers=None):
    if isinstance(body, dict):
        body, headers = json.dumps(body), {"Content-Type": "application/json"}
    connection.request(method, path, body=body, headers=headers or {})
    answer = connection.getresponse()
    data = answer.read()
    assert answer.status < 300, (path, answer.status, data[:300])
    return json.loads(data) if answer.headers.get("content-type", "").startswith("application/json") else data

try:
    for name, path in (("50 MP", big_path), ("sample", "examples/samples/it8-scan.tif")):
        sid = call("POST", "/api/session")["id"]
        data = open(path, "rb").read()
        start = time.perf_counter()
        scan = call("PUT", "/api/session/%s/scan" % sid, data, {"X-File-Name": "scan.tif"})
        call("GET", "/api/session/%s/view.png" % sid)
        first_view = time.perf_counter() - start
        call("PUT", "/api/session/%s/reference" % sid, open("examples/samples/it8-reference.txt", "rb").read())
        start = time.perf_counter()
        chart = call("POST", "/api/session/%s/locate" % sid, {"chart": "it8"})
        found = time.perf_counter() - start
        print("%-7s %d x %d (%.1f MP, %d MB): upload to first view %.2f s (view %d x %d), chart found in %.2f s (%s)" % (
            name, scan["width"], scan["height"], scan["width"] * scan["height"] / 1e6, len(data) >> 20, first_view,
            scan["view"]["width"], scan["view"]["height"], found, chart.get("placement") or chart.get("error")))
    corners = chart["corners"]
    times = []
    for i in range(40):
        moved = list(corners)
        moved[0] += (i % 5) - 2
        moved[1] += (i % 3) - 1
        start = time.perf_counter()
        d = call("POST", "/api/session/%s/measure" % sid, {"corners": moved})
        times.append(time.perf_counter() - start)
        assert d["measured"]
    print("sample: a corner moved to its %d patch values: median %.1f ms, worst %.1f ms (40 moves)" % (
        len(d["patches"]), 1000 * statistics.median(times), 1000 * max(times)))
finally:
    server.terminate()
    server.wait()
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

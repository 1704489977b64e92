#!/usr/bin/env bash
# Remakes the bundled sample scans from their generator (tools/samples):
#   examples/samples/generate.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/samples}"
cmake -S "$root" -B "$build" -G Ninja -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target tintara_samples >/dev/null
"$build/tools/samples/tintara_samples" chart 8 "$here/chart-8bit.png"
"$build/tools/samples/tintara_samples" chart 16 "$here/chart-16bit.tif"
"$build/tools/samples/tintara_samples" it8chart "$here/it8-scan.tif" "$here/it8-reference.txt"
echo "samples written to $here"

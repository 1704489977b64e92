#!/usr/bin/env bash
# The Python package's tests: builds and installs the package from this
# checkout into a scratch folder (Debian's pip, offline, no build isolation;
# --target keeps it out of the system's site-packages, so Debian's
# "externally managed" guard does not apply and nothing of the user's is
# touched), then runs pytest against the release build's libtintara.so and
# tintara program, which it builds first if needed. Arguments, if any, go to
# pytest instead of the whole of python/tests.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Debian's interpreter: the one that sees Debian's numpy, pytest and
# distributed (a python3 earlier on PATH may be another one).
py=/usr/bin/python3
jobs="${TINTARA_BUILD_JOBS:-$(nproc)}"

if [[ ! -f build/release/CMakeCache.txt ]]; then
  cmake --preset release -DTINTARA_BUILD_BENCH=OFF >/dev/null || exit 1
fi
cmake --build --preset release -j "$jobs" --target tintara tintara_cli || exit 1

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tintara-python.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
TINTARA_BUILD_JOBS="$jobs" "$py" -m pip install --quiet --no-build-isolation --no-index --no-deps \
  --root-user-action=ignore --target "$scratch/site" ./python || exit 1

PYTHONPATH="$scratch/site" PYTHONDONTWRITEBYTECODE=1 \
  TINTARA_LIBRARY="$PWD/build/release/src/exports/libtintara.so" \
  TINTARA_PROGRAM="$PWD/build/release/tools/tintara/tintara" \
  "$py" -m pytest -q -p no:cacheprovider --basetemp "$scratch/pytest" "${@:-python/tests}"
status=$?
# pytest's 5 is "no tests collected": a broken test tree, not a pass.
((status == 5)) && echo "test-python: pytest collected no tests" >&2
exit "$status"

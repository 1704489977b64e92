#!/usr/bin/env bash
# Builds and runs every test: the release build with all its tests, the
# Python package's tests, the profile maker's page in headless Chromium, the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the Windows, ThreadSanitizer and fuzzing runs where their scripts are
# present. Installs missing Debian packages first.
#
# Skip a stage with TINTARA_SKIP="python page windows fuzz tsan sanitize" (any subset).
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh || { echo "test: package setup failed" >&2; exit 1; }

skip=" ${TINTARA_SKIP:-} "
jobs="$(nproc)"
failed=()
passed=()

stage() {
  local name="$1"
  shift
  if [[ "$skip" == *" $name "* ]]; then
    echo "== $name: skipped"
    return
  fi
  echo "== $name"
  if "$@"; then
    passed+=("$name")
  else
    failed+=("$name")
    echo "== $name: FAILED" >&2
  fi
}

release() {
  cmake --preset release -DTINTARA_BUILD_BENCH=OFF >/dev/null &&
    cmake --build --preset release -j "$jobs" &&
    ctest --preset release -j "$jobs"
}

sanitize() {
  cmake --preset debug-sanitize >/dev/null &&
    cmake --build --preset debug-sanitize -j "$jobs" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --preset debug-sanitize -j "$jobs" -LE "exhaustive|soak"
}

stage release release
[[ -x scripts/test-python.sh ]] && stage python scripts/test-python.sh --ignore=python/tests/test_serve_page.py python/tests
[[ -x scripts/test-python.sh ]] && stage page scripts/test-python.sh python/tests/test_serve_page.py
stage sanitize sanitize
[[ -x scripts/test-windows.sh ]] && stage windows scripts/test-windows.sh
[[ -x scripts/test-tsan.sh ]] && stage tsan scripts/test-tsan.sh
[[ -x scripts/fuzz-ci.sh ]] && stage fuzz scripts/fuzz-ci.sh

echo
echo "stages passed: ${passed[*]:-none}"
echo "stages failed: ${failed[*]:-none}"
echo "${#passed[@]} passed, ${#failed[@]} failed"
((${#failed[@]} == 0))

#!/usr/bin/env bash
# Builds the concurrency tests (engine level, through the shared library's
# exports and through its handle API) and the worker pools' tests with
# ThreadSanitizer and runs them; fails on any data race or other report.
# Usage: scripts/test-tsan.sh  (build directory: build-tsan)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TSAN_BUILD_DIR:-$root/build-tsan}"

"$root/scripts/setup.sh"

flags="-fsanitize=thread -fno-omit-frame-pointer"
# The libraries under lib/ (the worker pools among them) come with the tools.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" --target concurrency_engine_tests concurrency_export_tests concurrency_handle_tests workers_tests

# ThreadSanitizer needs the classic address-space layout; with the kernel's
# higher mmap randomisation it stops at start, so run without it.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$build"
"${run[@]}" ctest -L 'concurrency|workers' --output-on-failure "$@"

#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, corrects the
# bundled sample scans with the bundled profiles of both modes, and writes
# the results and before/after pictures into out/main-job/.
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
mkdir -p "$out"

run() {
  echo "+ ${*#"$root/"}" >&2
  "$@"
}

# Reflective mode: the example profile; positive mode: the film profile.
for mode in reflective positive; do
  if [[ $mode == reflective ]]; then
    profile="$root/examples/example.ini"
    flag=()
  else
    profile="$root/examples/positive.ini"
    flag=(--positive)
  fi
  run "$tintara" info "$profile" >"$out/$mode-profile.txt"
  run "$tintara" correct --quiet "${flag[@]}" --profile "$profile" -o "$out/$mode-8bit.png" "$chart8"
  run "$tintara" correct --quiet "${flag[@]}" --profile "$profile" -o "$out/$mode-16bit.tif" "$chart16"
  run "$samples" beforeafter "$chart8" "$out/$mode-8bit.png" "$out/$mode-8bit-before-after.png"
  run "$samples" beforeafter "$chart16" "$out/$mode-16bit.tif" "$out/$mode-16bit-before-after.png"
done

echo
echo "Results are in $out:"
( cd "$out" && ls -1 )
echo
echo "Open $out/reflective-8bit-before-after.png to see a sample before (left) and after (right) correction."

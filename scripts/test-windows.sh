#!/usr/bin/env bash
# Builds both Windows DLLs and runs every Windows test: the export and import
# tables (objdump), the test hosts under Wine, headless, in a fresh prefix,
# and our profile reader against GetPrivateProfileStringA (a corpus, then a
# minute of seeded mutations: TINTARA_READER_SEED, TINTARA_READER_SECONDS). Installs what it needs on Debian 12 (MinGW-w64, Wine with its
# 32-bit part). Exits nonzero on any failure; the last line reads
# "<N> passed, <M> failed".
#
#   scripts/test-windows.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export DEBIAN_FRONTEND=noninteractive

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# --- packages ---------------------------------------------------------------
if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null ||
  ! command -v i686-w64-mingw32-g++-win32 >/dev/null || ! command -v x86_64-w64-mingw32-g++-win32 >/dev/null; then
  "$root/scripts/setup.sh"
fi
if ! installed wine || ! installed wine64 || ! installed wine32:i386; then
  echo "test-windows: installing wine, wine64 and wine32:i386" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends wine wine64 wine32:i386 >&2
fi

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
finish() {
  echo "$passed passed, $failed failed"
  exit $((failed == 0 ? 0 : 1))
}

# --- builds -------------------------------------------------------------------
# The expected buffers come from the Linux library of the same sources.
linux_dir="$root/build-win-linux"
data="$linux_dir/windows/testdata/data"
log="$(mktemp)"
if cmake -S "$root" -B "$linux_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTINTARA_WERROR=ON \
  -DBUILD_TESTING=OFF -DTINTARA_BUILD_TOOLS=OFF >"$log" 2>&1 &&
  cmake --build "$linux_dir" --target tintara_windows_test_data tintara_profile_dump >>"$log" 2>&1; then
  pass "build: Linux library, the expected buffers it writes and the profile value dump"
else
  fail "build: Linux library and expected buffers:"$'\n'"$(tail -n 30 "$log")"
fi
if "$root/scripts/build-windows.sh" >"$log" 2>&1; then
  pass "build: Tintara.dll and test hosts for win32 and win64"
else
  fail "build: Windows cross build:"$'\n'"$(tail -n 30 "$log")"
fi
rm -f "$log"
((failed == 0)) || finish

# --- export and import tables ------------------------------------------------
expected_exports=$'1 SetTintaraFileName\n2 TintaraFun\n3 TintaraFun30_36\n4 SetPosTintaraFileName\n5 PosTintaraFun\n6 PosTintaraFun30_36\n7 DoSomething'
# The handle API of tintara_engine.h follows by name, at ordinals 8 on.
expected_exports+=$'\n8 tintara_engine_open\n9 tintara_engine_open_text\n10 tintara_engine_close\n11 tintara_correct8\n12 tintara_correct16'
expected_exports+=$'\n13 tintara_engine_flags\n14 tintara_engine_terms\n15 tintara_engine_model\n16 tintara_engine_space'
expected_exports+=$'\n17 tintara_engine_table\n18 tintara_version'
for arch in win32 win64; do
  case $arch in
    win32) objdump=i686-w64-mingw32-objdump ;;
    win64) objdump=x86_64-w64-mingw32-objdump ;;
  esac
  dll="$root/build-$arch/src/exports/Tintara.dll"
  table="$("$objdump" -p "$dll")"
  # "[Ordinal/Name Pointer] Table" rows read "[   i] Name", i = ordinal - base.
  base="$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)$/\1/p' <<<"$table")"
  names="$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' <<<"$table" |
    awk -v base="${base:-0}" '{ print $1 + base, $2 }' | sort -n)"
  eat="$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$table" | grep -c 'Export RVA' || true)"
  if [[ "$names" == "$expected_exports" && "$eat" == 18 &&
    "$(sed -n 's/^Name[[:space:]]*[0-9a-f]* \(.*\)$/\1/p' <<<"$table")" == Tintara.dll ]]; then
    pass "$arch objdump: Tintara.dll exports exactly the seven names at ordinals 1 to 7 and the handle API at 8 to 18"
  else
    fail "$arch objdump: export table differs (ordinal base ${base:-?}, $eat addresses):"$'\n'"$names"
  fi
  imports="$(sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' <<<"$table" | sort -f | tr '\n' ' ')"
  if grep -qiE 'libgcc|libstdc|winpthread|mingw' <<<"$imports"; then
    fail "$arch objdump: imports a compiler runtime DLL: $imports"
  elif [[ "${imports,,}" == "kernel32.dll msvcrt.dll " ]]; then
    pass "$arch objdump: imports only KERNEL32 and msvcrt ($imports)"
  else
    fail "$arch objdump: unexpected imports: $imports"
  fi
done

# --- under Wine -----------------------------------------------------------------
prefix="$(mktemp -d "${TMPDIR:-/tmp}/tintara-wine.XXXXXX")"
cleanup() {
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME="${HOME:-$prefix}"
unset DISPLAY WAYLAND_DISPLAY
if timeout 300 wineboot --init >/dev/null 2>&1; then
  pass "wine: fresh prefix created ($(wine --version))"
else
  fail "wine: wineboot could not create a prefix in $prefix"
fi

# Runs a host program and counts its PASS/FAIL lines; a host that does not
# reach its closing line (crash, hang) counts as one more failure.
run_host() {
  local name="$1" dir="$2" exe="$3"
  local out rc=0
  out="$(cd "$dir" && timeout 300 wine "$exe" 2>&1)" || rc=$?
  out="${out//$'\r'/}"
  local p f
  p="$(grep -c '^PASS ' <<<"$out" || true)"
  f="$(grep -c '^FAIL ' <<<"$out" || true)"
  grep -E '^(PASS|FAIL|    )' <<<"$out" | sed "s/^\(PASS\|FAIL\) /\1 $name: /"
  passed=$((passed + p))
  failed=$((failed + f))
  if [[ $rc -ne 0 && $f -eq 0 ]] || ! grep -qE '^[0-9]+ passed, [0-9]+ failed$' <<<"$out"; then
    fail "$name: did not finish (exit $rc):"$'\n'"$(tail -n 20 <<<"$out")"
  fi
}

for arch in win32 win64; do
  host_dir="$root/build-$arch/windows/host"
  rm -rf "$host_dir/data"
  cp -r "$data" "$host_dir/data"
  run_host "$arch host" "$host_dir" "$host_dir/tintara_win_host.exe"
  run_host "$arch host linked with libTintara.dll.a" "$host_dir/data" "$host_dir/tintara_win_link_mingw.exe"
  run_host "$arch host linked with Tintara.lib" "$host_dir/data" "$host_dir/tintara_win_link_msvclib.exe"

  # The trace as a debugger sees it: Wine reports OutputDebugStringA on its
  # debugstr channel.
  trace="$(cd "$host_dir/data" && WINEDEBUG=+debugstr timeout 300 wine "$host_dir/tintara_win_link_mingw.exe" 2>&1 >/dev/null || true)"
  trace="${trace//$'\r'/}"
  all="$(grep -c 'debugstr:OutputDebugStringA' <<<"$trace" || true)"
  messages="$(sed -n 's/^[0-9a-f]*:warn:debugstr:OutputDebugStringA "\\nTintara\.dll: \(.*\) <[0-9][0-9]*>"$/\1/p' <<<"$trace")"
  if [[ "$messages" == "$(cat "$root/windows/host/LinkHost.trace")" &&
    "$all" == "$(wc -l <"$root/windows/host/LinkHost.trace")" ]]; then
    pass "$arch debugstr: OutputDebugStringA lines of the import-library host, in order and in line form"
  else
    fail "$arch debugstr: trace differs from windows/host/LinkHost.trace:"$'\n'"$(diff <(echo "$messages") "$root/windows/host/LinkHost.trace" | head -n 20)"
  fi
done

# --- the profile reader against GetPrivateProfileStringA ------------------------
# Every value the loader reads, from the corpus and from a minute of seeded
# mutations of it, read by our reader (Linux build) and by Windows' own.
reader_work="$prefix/profile-reader"
for arch in win32 win64; do
  out="$(python3 "$root/windows/profilereader/differential.py" \
    --ours "$linux_dir/windows/profilereader/tintara_profile_dump" \
    --theirs "$root/build-$arch/windows/profilereader/tintara_profile_dump.exe" \
    --work "$reader_work/$arch" --corpus 2>&1)" || true
  grep -q '^PASS ' <<<"$out" && pass "$arch ${out#PASS }" || fail "$arch ${out#FAIL }"
done
seed="${TINTARA_READER_SEED:-1}"
out="$(python3 "$root/windows/profilereader/differential.py" \
  --ours "$linux_dir/windows/profilereader/tintara_profile_dump" \
  --theirs "$root/build-win64/windows/profilereader/tintara_profile_dump.exe" \
  --work "$reader_work/mutations" --mutate "${TINTARA_READER_SECONDS:-60}" --seed "$seed" 2>&1)" || true
if grep -q '^PASS ' <<<"$out"; then
  pass "win64 ${out#PASS }"
else
  # Keep the differing profiles where the next run does not remove them.
  findings="$root/build-win64/profile-reader-findings"
  rm -rf "$findings"
  [[ -d "$reader_work/mutations/findings" ]] && cp -r "$reader_work/mutations/findings" "$findings"
  fail "win64 ${out#FAIL }"$'\n'"    (replay: windows/profilereader/differential.py --seed $seed; profiles kept in $findings)"
fi

finish

#!/bin/sh
# Runs tests of a test program as a user whom permission bits stop. As root
# (how CI runs) the program is copied into a fresh folder that the user
# "nobody" can reach and run as that user through setpriv, with a temporary
# directory of its own; as any other user it simply runs. Exits 77 (skipped)
# where no such user can be had.
#
#   as-unprivileged-user.sh <program> <gtest filter>
set -u
program="$1"
filter="$2"
skip=77

if [ "$(id -u)" -ne 0 ]; then
  exec "$program" --gtest_filter="$filter"
fi
if ! command -v setpriv >/dev/null 2>&1 || ! id nobody >/dev/null 2>&1; then
  echo "skipped: running as root, and setpriv or the user nobody is missing"
  exit $skip
fi
uid="$(id -u nobody)"
gid="$(id -g nobody)"
as_nobody() { setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"; }

# The temporary directory may lie where nobody cannot go (under /root, say):
# then /tmp.
dir=""
for base in "${TMPDIR:-/tmp}" /tmp; do
  dir="$(mktemp -d "$base/tintara-unprivileged.XXXXXX" 2>/dev/null)" || continue
  chmod 755 "$dir" && mkdir "$dir/tmp" && chown "$uid:$gid" "$dir/tmp" &&
    cp "$program" "$dir/program" && chmod 755 "$dir/program" &&
    as_nobody test -x "$dir/program" -a -w "$dir/tmp" && break
  rm -rf "$dir"
  dir=""
done
if [ -z "$dir" ]; then
  echo "skipped: no folder that the user nobody can use"
  exit $skip
fi
trap 'rm -rf "$dir"' EXIT

out="$(cd "$dir" && TMPDIR="$dir/tmp" as_nobody "$dir/program" --gtest_filter="$filter" 2>&1)"
rc=$?
printf '%s\n' "$out"
# As nobody every test must run: a skip here is a failure of this wrapper.
if printf '%s\n' "$out" | grep -q '^\[  SKIPPED \]'; then
  echo "FAILED: a test skipped although it ran as the user nobody"
  exit 1
fi
exit $rc

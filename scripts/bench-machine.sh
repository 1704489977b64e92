#!/usr/bin/env bash
# One line naming the machine a benchmark ran on: the processor, its cores,
# the vector instruction sets it offers (the widest decides which pass the
# engine dispatches to) and the load at the time. Sourced or run by the
# bench-*.sh scripts, so that every table says where it was measured.
machine_line() {
  local model sets
  model="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null)"
  sets="$(grep -m1 -o -w -E 'sse2|sse4_2|avx|avx2|avx512f|avx512bw|avx512vl|avx512dq|avx512vbmi' /proc/cpuinfo 2>/dev/null | tr '\n' ' ' | sed 's/ $//')"
  echo "machine: ${model:-unknown processor}, $(nproc) cores; instruction sets: ${sets:-unknown}; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then machine_line; fi

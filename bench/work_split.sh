#!/usr/bin/env bash
# How the forward's instructions are split between its threads: one
# bwts_forward_mt call per thread count under callgrind, each thread's
# instructions counted apart, the call alone (not the file's reading).
#
#   bench/work_split.sh FILE [THREADS...]     (default 2 4 8)
#
# Environment: FORM=i32 (or u32, i64), BENCH_ONCE=build/bench/bench/bench_once,
# FUNCTIONS=N also lists the calling thread's N costliest functions (what
# stays serial), CLAIMED=1 lets the threads take the shares as they come
# (the library's way; callgrind runs one thread at a time, so the caller
# then takes nearly all) instead of one share each. Prints Markdown: per
# thread count, the calling thread's instructions, the others', and the
# others' share of all.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
file=$1
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(2 4 8)
FORM=${FORM:-i32}
BENCH_ONCE=${BENCH_ONCE:-$root/build/bench/bench/bench_once}
FUNCTIONS=${FUNCTIONS:-0}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "| threads | calling thread (M) | other threads (M) | others' share |"
echo "|---:|---:|---:|---:|"
for t in "${counts[@]}"; do
  # The call on the calling thread, the tasks and team members on the others.
  BENCH_FIXED_SHARES=$([ "${CLAIMED:-0}" = 1 ] && echo 0 || echo 1) \
  valgrind --tool=callgrind --separate-threads=yes --toggle-collect='*forward_transform*' \
    --toggle-collect='*task_body*' --toggle-collect='*member_main*' \
    --callgrind-out-file="$out/cg.$t" "$BENCH_ONCE" "$FORM" "$file" - "$t" >/dev/null 2>&1
  # Thread 1 is the caller; every file's "summary:" line is its thread's total.
  caller=0 others=0
  for f in "$out"/cg."$t"-*; do
    n=$(awk '/^summary:/ {print $2; exit}' "$f")
    case $f in *-01) caller=$n ;; *) others=$((others + n)) ;; esac
  done
  awk -v t="$t" -v c="$caller" -v o="$others" 'BEGIN {
    printf "| %d | %.0f | %.0f | %.1f %% |\n", t, c / 1e6, o / 1e6, 100 * o / (c + o) }'
  if [ "$FUNCTIONS" -gt 0 ]; then
    callgrind_annotate --inclusive=no "$out/cg.$t-01" 2>/dev/null |
      grep -E '^ *[0-9,]+ \(' | sed -n "2,$((FUNCTIONS + 1))p" |
      sed -E 's/ \[[^]]*\]$//; s/\(([^()]|\([^()]*\))*\)$//' | cut -c1-150 >&2
  fi
done

#!/usr/bin/env bash
# Usage: fuzz/run.sh SECONDS [TARGET...]
#
# Builds the fuzz targets if needed (build/fuzz), then runs each one for
# SECONDS on a fresh copy of its seeds (fuzz/seeds/TARGET). A crash is replayed
# once so that its report and stack trace show in the log, and the run exits
# non-zero. New corpus entries stay in build/fuzz/corpus/TARGET; crash inputs
# in build/fuzz/artifacts/TARGET.
#
# Environment: FUZZ_JOBS (default 1) parallel fuzzing processes per target;
# FUZZ_MAX_LEN (default 512) longest raw input; FUZZ_MAX_BUILT (default 2048)
# longest string the short expanding modes build; FUZZ_MAX_LONG (default
# 262144) longest string the long modes build (32 Ki and up); FUZZ_FLAGS extra
# libFuzzer flags.
#
# Speed: a run costs about the length of its string, and the corpus drifts
# towards the longest strings allowed, so both bounds are short by default:
# thousands of runs a second per target. FUZZ_MAX_LEN=1024 FUZZ_MAX_BUILT=8192
# reaches the inverse's layout for long inputs, at a few hundred a second.
# The long modes cost tens of milliseconds a run (the threaded forms start
# their threads several times a call, which the sanitizer makes slow): the
# fuzzer weighs its inputs by their run time, so that they take a small share
# of the runs and the rest still go by the thousand.
# AddressSanitizer keeps freed memory in quarantine (256 MB by default) to
# catch use after free; with every run taking fresh pages, the page faults cost
# as much as the transform. A run frees well under a megabyte, so a 32 MB
# quarantine still covers all of it.
# Long campaigns with kept corpora: fuzz/campaign.sh.
# Needs: clang (14) and libclang-rt-14-dev; llvm-14 for symbolized traces.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/build/fuzz
all_targets=(fuzz_forward fuzz_inverse fuzz_buffers fuzz_collection)

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ || $1 -lt 1 ]]; then
  echo "usage: $0 SECONDS [TARGET...]   targets: ${all_targets[*]}" >&2
  exit 2
fi
seconds=$1; shift
targets=("$@")
(( ${#targets[@]} )) || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [[ ! -f $root/fuzz/$t.cpp ]]; then echo "fuzz/run.sh: no such target: $t" >&2; exit 2; fi
done

bash "$root/fuzz/build.sh" "$out" || { echo "fuzz/run.sh: build failed" >&2; exit 1; }

# Readable stack traces need llvm-symbolizer; Debian's llvm-14 ships it
# outside PATH.
if ! command -v llvm-symbolizer >/dev/null && [[ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

jobs=${FUZZ_JOBS:-1}
max_len=${FUZZ_MAX_LEN:-512}
export FUZZ_MAX_BUILT=${FUZZ_MAX_BUILT:-2048}
export FUZZ_MAX_LONG=${FUZZ_MAX_LONG:-262144}
export FUZZ_STATS=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
failed=()
total_execs=0
for t in "${targets[@]}"; do
  corpus=$out/corpus/$t
  artifacts=$out/artifacts/$t
  logdir=$out/logs/$t
  rm -rf "$corpus" "$artifacts" "$logdir"
  mkdir -p "$corpus" "$artifacts" "$logdir"
  cp "$root/fuzz/seeds/$t"/* "$corpus"/

  echo "=== $t: ${seconds}s, $jobs job(s)"
  common=(-max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -entropic_scale_per_exec_time=1
          -print_final_stats=1 -artifact_prefix="$artifacts/")
  # shellcheck disable=SC2206
  extra=(${FUZZ_FLAGS:-})
  if (( jobs > 1 )); then
    (cd "$logdir" && "$out/$t" "${common[@]}" "${extra[@]}" -max_total_time="$seconds" \
       -jobs="$jobs" -workers="$jobs" "$corpus") >"$logdir/main.log" 2>&1
    status=$?
    cat "$logdir"/fuzz-*.log >>"$logdir/main.log" 2>/dev/null
  else
    "$out/$t" "${common[@]}" "${extra[@]}" -max_total_time="$seconds" "$corpus" \
      >"$logdir/main.log" 2>&1
    status=$?
  fi

  execs=$(grep -h '^stat::number_of_executed_units:' "$logdir/main.log" | awk '{s += $2} END {print s + 0}')
  total_execs=$((total_execs + execs))
  echo "$t: $execs executions, corpus $(ls "$corpus" | wc -l) files, exit $status"
  grep -h '^fuzz lengths:' "$logdir/main.log" | tail -n 1

  crashes=("$artifacts"/*)
  if (( status != 0 )) || [[ -e ${crashes[0]} ]]; then
    failed+=("$t")
    grep -E -m 20 'ERROR|runtime error|check failed|SUMMARY' "$logdir/main.log" || true
    for c in "${crashes[@]}"; do
      [[ -e $c ]] || continue
      echo "--- replaying $c"
      "$out/$t" "$c" 2>&1 | head -n 60
    done
  fi
done

echo "=== total: $total_execs executions"
if (( ${#failed[@]} )); then
  echo "fuzz/run.sh: failures in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz/run.sh: no crashes"

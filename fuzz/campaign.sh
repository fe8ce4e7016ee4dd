#!/usr/bin/env bash
# Usage: fuzz/campaign.sh SECONDS PER_RUN BUILD...
#
# A long fuzzing campaign: one stream per BUILD named (a build may be named
# more than once, for a stream per core), all at once, each cycling
# over the targets for PER_RUN seconds a target until SECONDS have passed.
# The streams share one kept corpus per target (build/fuzz-campaign/corpus),
# so what one build finds the others replay. At the end it prints, per build
# and target, the executions, their rate, how many runs had long strings and
# how many failed.
#
# Builds:
#   asan   AddressSanitizer and UndefinedBehaviorSanitizer, -O1 (as fuzz/run.sh)
#   ubsan  UndefinedBehaviorSanitizer only, -O2
#   plain  no sanitizer, -O2: the targets' own checks (equal outputs of every
#          form, guards past each buffer, the round trips, the brute-force
#          reference on short strings) still catch a wrong result
# AddressSanitizer makes every thread start and every large block cost a
# fresh mapping, so the same CPU gives several times more runs without it;
# keep a share under asan for the faults only it shows.
#
# Environment as for fuzz/run.sh (FUZZ_MAX_LEN, FUZZ_MAX_BUILT, FUZZ_MAX_LONG).
# Logs: build/fuzz-campaign/logs; crash inputs: build/fuzz-campaign/artifacts.
# The machine may be shared: run it under nice.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/build/fuzz-campaign
targets=(fuzz_inverse fuzz_forward fuzz_buffers fuzz_collection)

if [[ $# -lt 3 || ! $1 =~ ^[0-9]+$ || ! $2 =~ ^[0-9]+$ || $2 -lt 1 ]]; then
  echo "usage: $0 SECONDS PER_RUN BUILD...   builds: asan ubsan plain" >&2
  exit 2
fi
seconds=$1 per_run=$2
shift 2
builds=("$@")

build_dir() { echo "$root/build/fuzz-$1"; }
for b in "${builds[@]}"; do
  case $b in
    asan) sanitize=address,undefined opt=1 dir=$root/build/fuzz ;;
    ubsan) sanitize=undefined opt=2 dir=$(build_dir ubsan) ;;
    plain) sanitize= opt=2 dir=$(build_dir plain) ;;
    *) echo "fuzz/campaign.sh: unknown build $b" >&2; exit 2 ;;
  esac
  FUZZ_SANITIZE=$sanitize FUZZ_OPT=$opt bash "$root/fuzz/build.sh" "$dir" >/dev/null ||
    { echo "fuzz/campaign.sh: build $b failed" >&2; exit 1; }
done

if ! command -v llvm-symbolizer >/dev/null && [[ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
export FUZZ_MAX_BUILT=${FUZZ_MAX_BUILT:-2048}
export FUZZ_MAX_LONG=${FUZZ_MAX_LONG:-262144}
export FUZZ_STATS=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
max_len=${FUZZ_MAX_LEN:-512}
mkdir -p "$out/logs"
for t in "${targets[@]}"; do
  if [[ ! -d $out/corpus/$t ]]; then
    mkdir -p "$out/corpus/$t"
    cp "$root/fuzz/seeds/$t"/* "$out/corpus/$t"/
  fi
done

until=$(( $(date +%s) + seconds ))
stamp=$(date -u +%Y%m%d-%H%M%S)
stream() {  # stream NUMBER BUILD: one line per run into runs.txt
  local i=$1 b=$2 bin round=0 t now secs log status
  bin=$([[ $b == asan ]] && echo "$root/build/fuzz" || build_dir "$b")
  mkdir -p "$out/artifacts/$b"
  while :; do
    round=$((round + 1))
    for t in "${targets[@]}"; do
      now=$(date +%s)
      (( now + 10 > until )) && return
      secs=$(( until - now < per_run ? until - now : per_run ))
      log=$out/logs/$stamp-$i-$b-$t-$round.log
      "$bin/$t" -max_len="$max_len" -timeout=30 -rss_limit_mb=2048 \
        -entropic_scale_per_exec_time=1 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$b/$t-" -max_total_time="$secs" \
        "$out/corpus/$t" >"$log" 2>&1
      status=$?
      printf '%s %s %s %s %s %s\n' "$b" "$t" "$secs" "$status" \
        "$(grep -h '^stat::number_of_executed_units:' "$log" | awk '{print $2 + 0}')" \
        "$(grep -h '^fuzz lengths:' "$log" | tail -n 1 | awk '{print $3, $7, $11}')" \
        >>"$out/runs.txt"
    done
  done
}

echo "fuzz/campaign.sh: ${builds[*]} for ${seconds}s, ${per_run}s a run; logs in $out/logs"
pids=()
for i in "${!builds[@]}"; do
  stream "$i" "${builds[$i]}" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

# Fields: build target seconds status executions short medium long.
echo "build target runs executions seconds exec/s below-1Ki 1-32Ki from-32Ki failed"
awk '{ k = $1 " " $2; runs[k]++; secs[k] += $3; bad[k] += ($4 != 0); ex[k] += $5
       s[k] += $6; m[k] += $7; l[k] += $8 }
     END { for (k in runs) printf "%s %d %d %d %.0f %d %d %d %d\n", k, runs[k], ex[k], secs[k],
                                   ex[k] / (secs[k] ? secs[k] : 1), s[k], m[k], l[k], bad[k] }' \
  "$out/runs.txt" | sort
failed=$(find "$out/artifacts" -type f | wc -l)
echo "fuzz/campaign.sh: $(awk '{ e += $5 } END { print e + 0 }' "$out/runs.txt") executions in all" \
     "(runs.txt keeps every campaign), $failed crash inputs in $out/artifacts"
(( failed == 0 ))

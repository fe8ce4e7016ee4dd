#!/usr/bin/env bash
# Benchmark of the bijective transform against libdivsufsort's ordinary BWT.
#
#   bench/run.sh [CORPUS_DIR]        (default build/corpus, from ../shared/corpus.sh)
#
# Builds a Release tree with the benchmark in build/bench, generates the
# synthetic inputs into build/bench/inputs if missing, and prints Markdown on
# stdout (progress on stderr):
#   speed    - forward and inverse, ours vs divbwt / inverse_bw_transform
#   memory   - peak RSS of the whole `bwts` program, each direction
#   scaling  - time per MiB on prefixes of growing size (linear-time check)
#
# Environment:
#   ROUNDS=5             timed rounds per measurement (after one warm-up)
#   CLOCK=wall           or cpu: time the transform calls by thread CPU time
#                        (when the machine is busy with other work)
#   SECTIONS="speed memory scaling"
#   ONLY="a b"           restrict speed/memory to these file names
#   SIZES=4,8,16,32      prefix sizes in MiB for the scaling section
#   GEN_MIB=32           size of each generated input in MiB
#   SCALE_FILES="english.txt random.bin run_a.bin ab.bin fibonacci.bin"
#   UNSIGNED=1           speed also times the unsigned 32-bit forms (bench_bwts -u)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$root/build/corpus}
build=$root/build/bench
gen=$build/inputs
ROUNDS=${ROUNDS:-5}
SECTIONS=${SECTIONS:-speed memory scaling}
ONLY=${ONLY:-}
SIZES=${SIZES:-4,8,16,32}
GEN_MIB=${GEN_MIB:-32}
SCALE_FILES=${SCALE_FILES:-english.txt random.bin run_a.bin ab.bin fibonacci.bin}
CLOCK=${CLOCK:-wall}
case $CLOCK in
  wall) clockopt=() ;;
  cpu) clockopt=(-c) ;;
  *) echo "run.sh: CLOCK must be wall or cpu" >&2; exit 2 ;;
esac
if [ "${UNSIGNED:-}" = 1 ]; then clockopt+=(-u); fi

[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time (GNU time) is needed" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBWTS_BUILD_BENCH=ON \
  -DBWTS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >&2
bench=$build/bench/bench_bwts
cli=$build/bwts
"$build/bench/bench_inputs" "$gen" "$GEN_MIB"

# Corpus files (smallest first), then the generated ones.
files=()
if [ -d "$corpus" ]; then
  while IFS= read -r f; do files+=("$f"); done \
    < <(find "$corpus" -maxdepth 1 -type f -printf '%s %p\n' | sort -n | cut -d' ' -f2-)
else
  echo "run.sh: no corpus at $corpus, generated inputs only" >&2
fi
for f in "$gen"/*.bin; do files+=("$f"); done
if [ -n "$ONLY" ]; then
  kept=()
  for f in "${files[@]}"; do
    for want in $ONLY; do [ "$(basename "$f")" = "$want" ] && kept+=("$f"); done
  done
  files=("${kept[@]}")
fi
find_input() {  # name -> path, corpus first
  if [ -f "$corpus/$1" ]; then echo "$corpus/$1"; elif [ -f "$gen/$1" ]; then echo "$gen/$1"; fi
}
has() { case " $SECTIONS " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

cpu=$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -1)
mem=$(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)
echo "Machine: $cpu, $(nproc) CPUs, $mem RAM; $(c++ --version | head -1)"
echo "Build: CMAKE_BUILD_TYPE=Release, CXXFLAGS $(grep '^CMAKE_CXX_FLAGS_RELEASE:' "$build/CMakeCache.txt" | cut -d= -f2) -Wall -Wextra (${build#"$root"/})"
echo "Rounds: $ROUNDS timed after one warm-up; medians of $CLOCK-clock time. MB = 10^6 bytes."
echo

if has speed; then
  echo "### Speed: ours vs libdivsufsort and libsais"
  echo
  "$bench" "${clockopt[@]}" -r "$ROUNDS" "${files[@]}"
  echo
fi

if has memory; then
  echo "### Peak memory of the bwts program (whole process, /usr/bin/time)"
  echo
  echo "| file | MB | encode peak MB | encode peak / n | encode wall s | decode peak MB | decode peak / n | decode wall s |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  tmp=$(mktemp -d "$build/mem.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  for f in "${files[@]}"; do
    n=$(stat -c %s "$f")
    [ "$n" -gt 0 ] || continue
    echo "memory: $(basename "$f")" >&2
    /usr/bin/time -f '%M %e' -o "$tmp/enc.time" "$cli" e "$f" "$tmp/enc"
    /usr/bin/time -f '%M %e' -o "$tmp/dec.time" "$cli" d "$tmp/enc" "$tmp/dec"
    cmp -s "$f" "$tmp/dec" || { echo "run.sh: FAILED: bwts d (bwts e $f) differs from the input" >&2; exit 1; }
    read -r ek es < <(tail -1 "$tmp/enc.time")
    read -r dk ds < <(tail -1 "$tmp/dec.time")
    awk -v name="$(basename "$f")" -v n="$n" -v ek="$ek" -v es="$es" -v dk="$dk" -v ds="$ds" 'BEGIN {
      printf "| %s | %.2f | %.1f | %.2f | %.2f | %.1f | %.2f | %.2f |\n",
        name, n / 1e6, ek * 1024 / 1e6, ek * 1024 / n, es, dk * 1024 / 1e6, dk * 1024 / n, ds }'
    rm -f "$tmp/enc" "$tmp/dec"
  done
  echo
fi

if has scaling; then
  echo "### Linear-time check: bwts_forward / bwts_inverse on prefixes (x prev = time ratio to the previous size)"
  echo
  scale=()
  for name in $SCALE_FILES; do
    p=$(find_input "$name")
    if [ -n "$p" ]; then scale+=("$p"); else echo "run.sh: no $name for the scaling section" >&2; fi
  done
  [ ${#scale[@]} -eq 0 ] || "$bench" "${clockopt[@]}" -r "$ROUNDS" -s "$SIZES" "${scale[@]}"
  echo
fi

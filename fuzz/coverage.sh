#!/usr/bin/env bash
# Usage: fuzz/coverage.sh [CORPUS_ROOT] [TARGET...]
#
# Shows what the fuzz targets reach: builds them with clang's source-based
# coverage into build/fuzz-cov (no sanitizers, so that a corpus replays
# quickly), runs each over its seeds and CORPUS_ROOT/TARGET (default
# build/fuzz/corpus, where fuzz/run.sh leaves what it found), and prints
# llvm-cov's summary of the library's files, then every function of the
# inverse, of the forward's entry and of the thread runner: how often it
# ran, how many of its code regions ran, and the lines of those that never
# did. The merged profile stays in build/fuzz-cov/all.profdata for llvm-cov
# show.
# Needs: clang (14), llvm-14 (llvm-profdata, llvm-cov), python3, c++filt.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/build/fuzz-cov
corpora=${1:-$root/build/fuzz/corpus}
shift || true
targets=("$@")
(( ${#targets[@]} )) || targets=(fuzz_forward fuzz_inverse fuzz_buffers fuzz_collection)
tool() {  # the versioned tool when the plain name is missing
  if command -v "$1" >/dev/null; then echo "$1"; else echo "/usr/lib/llvm-14/bin/$1"; fi
}
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)

mkdir -p "$out/profiles"
rm -f "$out"/profiles/*.profraw
FUZZ_SANITIZE= FUZZ_EXTRA_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  bash "$root/fuzz/build.sh" "$out" >/dev/null
binaries=()
for t in "${targets[@]}"; do
  binaries+=("$out/$t")
  dirs=("$root/fuzz/seeds/$t")
  [[ -d $corpora/$t ]] && dirs+=("$corpora/$t")
  echo "=== $t: replaying ${dirs[*]}"
  # The same lengths as fuzz/run.sh builds.
  FUZZ_MAX_BUILT=${FUZZ_MAX_BUILT:-2048} FUZZ_MAX_LONG=${FUZZ_MAX_LONG:-262144} \
    LLVM_PROFILE_FILE="$out/profiles/$t-%p.profraw" \
    "$out/$t" -runs=0 "${dirs[@]}" 2>&1 | grep -E 'INITED|ERROR' || true
done

"$profdata" merge -sparse "$out"/profiles/*.profraw -o "$out/all.profdata"
objects=("${binaries[0]}")
for b in "${binaries[@]:1}"; do objects+=(-object "$b"); done
lib_files=("$root"/api/*.cpp "$root"/forward/*.cpp "$root"/inverse/*.cpp "$root"/inverse/*.h "$root"/lib/*.cpp)
echo "=== library files"
"$cov" report "${objects[@]}" -instr-profile="$out/all.profdata" "${lib_files[@]}"
echo "=== functions of the inverse, of the forward's entry and of the threads"
"$cov" export "${objects[@]}" -instr-profile="$out/all.profdata" \
  "$root"/inverse/*.cpp "$root"/inverse/*.h "$root"/forward/forward.cpp "$root"/forward/forward.h \
  "$root"/lib/threads.cpp |
  python3 "$root/fuzz/coverage_functions.py" inverse/ forward/forward.cpp forward/forward.h \
    lib/threads.cpp

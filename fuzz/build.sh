#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz (or $1), apart from
# the main build. The library sources are compiled here directly, with
# AddressSanitizer and UndefinedBehaviorSanitizer everywhere.
#
# Coverage feedback comes from the library alone: the targets' own checking
# code (a brute-force sort among others) is left uninstrumented, so that the
# corpus grows only on new behaviour of the library. Comparison tracing is off
# by default: the sort compares symbols and positions all the time, and
# tracing them made runs about 2.5 times slower without reaching more code.
# FUZZ_LIB_COVERAGE replaces the extra coverage flags of the library
# (e.g. FUZZ_LIB_COVERAGE= to trace comparisons again).
# Needs: clang (14) and libclang-rt-14-dev.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build/fuzz}
cxx=${CXX_FUZZ:-clang++}
lib_coverage=${FUZZ_LIB_COVERAGE--fno-sanitize-coverage=trace-cmp}
read -ra lib_cov <<<"$lib_coverage"
targets=(fuzz_forward fuzz_inverse fuzz_buffers fuzz_collection)
lib_sources=("$root"/api/*.cpp "$root"/forward/*.cpp "$root"/inverse/*.cpp "$root"/lib/*.cpp)

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz/build.sh: $cxx not found (install clang and libclang-rt-14-dev)" >&2
  exit 1
fi

# FUZZ_SANITIZE replaces the sanitizers (empty: none); FUZZ_EXTRA_FLAGS adds
# flags everywhere (fuzz/coverage.sh builds with neither sanitizer and with
# coverage mapping).
sanitize=${FUZZ_SANITIZE-address,undefined}
read -ra extra_flags <<<"${FUZZ_EXTRA_FLAGS:-}"
common=(-std=c++17 -g -O"${FUZZ_OPT:-1}" -fno-omit-frame-pointer -Wall -Wextra
        ${sanitize:+-fsanitize=$sanitize -fno-sanitize-recover=all} "${extra_flags[@]}"
        -I "$root/include" -I "$root")

mkdir -p "$out/obj"
# Different flags or compiler: start again.
stamp="$cxx ${common[*]} $lib_coverage"
if [[ ! -f $out/flags || $(cat "$out/flags") != "$stamp" ]]; then
  rm -f "$out"/obj/*.o
  printf '%s\n' "$stamp" >"$out/flags"
fi

# Newest header the sources may include: any change rebuilds everything.
newest_header=$(ls -t "$root"/include/*.h "$root"/api/*.h "$root"/bits/*.h "$root"/forward/*.h \
                      "$root"/inverse/*.h "$root"/lib/*.h "$root"/fuzz/*.h "$root"/tests/support/*.h | head -n 1)

stale() {  # stale OUTPUT INPUT...: OUTPUT missing or older than an input
  local target=$1; shift
  [[ -e $target ]] || return 0
  local f
  for f in "$@"; do [[ $f -nt $target ]] && return 0; done
  return 1
}

objects=()
pids=()
for src in "${lib_sources[@]}"; do
  rel=${src#"$root"/}
  obj=$out/obj/${rel//\//_}.o
  objects+=("$obj")
  if stale "$obj" "$src" "$newest_header" "$0"; then
    echo "compile $rel"
    "$cxx" "${common[@]}" -fsanitize=fuzzer-no-link "${lib_cov[@]}" -c "$src" -o "$obj" &
    pids+=($!)
    # Two at a time: the machine is shared.
    if (( ${#pids[@]} >= 2 )); then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  fi
done
for p in "${pids[@]}"; do wait "$p"; done

for t in "${targets[@]}"; do
  src=$root/fuzz/$t.cpp
  obj=$out/obj/$t.o
  if stale "$obj" "$src" "$newest_header" "$0"; then
    echo "compile fuzz/$t.cpp"
    "$cxx" "${common[@]}" -c "$src" -o "$obj"
  fi
  if stale "$out/$t" "$obj" "${objects[@]}"; then
    echo "link $t"
    "$cxx" "${common[@]}" -fsanitize=fuzzer "$obj" "${objects[@]}" -o "$out/$t"
  fi
done

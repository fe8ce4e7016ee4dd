#!/usr/bin/env bash
# Large inputs through the real program.
#
# Usage: scripts/large_inputs.sh [--max] [--huge [BYTES]] [--u32 [BYTES]] [--compare64 [BYTES]]
#                                [--size BYTES] [--skip-1g] [--skip-refusals] [--keep]
#                                [--dir DIR] [PROGRAM]
#
#   PROGRAM  the bwts executable, or a build directory holding it
#            (default: build/test/bwts); a Release build gives honest timings.
#   --max    also round-trip an input of 2^31-1 bytes, the largest on the
#            32-bit path. Needs about 11 GB of memory and several minutes per
#            direction.
#   --huge   also round-trip real content (the corpus, then a tar of /usr) of
#            BYTES (default 2.25 GiB): encoded from the file, decoded from a
#            pipe. From 2^31 bytes on that is the unsigned 32-bit path, about
#            5.75 bytes of memory per byte (13 GiB at the default); the
#            program's 64-bit path starts at 2^32 bytes, which would need
#            38 GiB (9.5 bytes per byte): --compare64 runs its entry points.
#   --u32    also round-trip real content (the same) of BYTES (default 3.5 GiB,
#            3758096384; below 2^32), on the unsigned 32-bit path from 2^31
#            bytes on: encoded and decoded from files, with the wall time, the
#            peak RSS per byte of each direction and the sha256 of the input
#            and of the decoded output. Needs about 5.75 bytes of memory per
#            byte (20 GiB at the default) and the disk for three copies. A
#            small BYTES (1e8) is a dry run of the steps, on the 32-bit path.
#   --compare64  also set the unsigned 32-bit entry points against the 64-bit
#            ones on real content of BYTES (default 2^31 + 2^20): each
#            direction of each width in a process of its own (the driver
#            scripts/width_compare.cpp, built with a Release library in
#            build/guard), whose outputs must be byte for byte the same, and
#            the inverse must restore the input. The 64-bit forward needs about
#            9.4 bytes per byte (20 GiB at the default): run it alone.
#   --size   size of the mixed round trip instead of 1 GiB (a quick try: 1e7).
#   --skip-1g  leave out that round trip (only refusals, and --max).
#   --skip-refusals  leave out the refusals below.
#   --keep   keep the generated files.
#   --dir    where to put them (default: a new directory under ${TMPDIR:-/tmp}).
#
# Checks:
#   - a 1 GiB (--size) file of mixed content (corpus text, random blocks, runs, a
#     periodic stretch) comes back unchanged through encode then decode;
#   - with --max, so does one of 2^31-1 bytes, and the same bytes read from a
#     pipe (the growing buffer up to the limit) give the same transform;
#   - with --huge, so does the real content, and the peak RSS per byte of each
#     direction is printed;
#   - with --u32, so does that real content, and the peak RSS per byte must
#     stay within 5.75 encoding and 5.5 decoding (from 2^31 bytes on);
#   - with --compare64, the two widths agree as said above;
#   - inputs of 2^31 and 2^32 - 1 bytes take the unsigned 32-bit path (a work
#     array of 4n bytes) and of 2^32 + 5 the 64-bit one (8n), none of which a
#     6 GiB address-space limit can hold: the program must fail with status 1
#     and one line on standard error naming the work array of that width, in
#     both directions (encoding alone at 2^32 - 1: both choose in the same
#     place), from a (sparse) file without creating the output file, and from
#     a pipe. With room for the 2^31 bytes and their work array but not
#     for the transform's own tables, encoding must fail the same way.
# Reports wall time and peak resident memory of every run. Exits non-zero
# when a check fails.
#
# Mixed content comes from the files in $CORPUS_DIR (default /tmp/corpus) when
# there are any, else from the project's own sources.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
max=0 skip_1g=0 skip_refusals=0 keep=0 dir="" prog="" size=$((1 << 30)) huge=0 u32=0 compare64=0
while (( $# )); do
  case $1 in
    --max) max=1 ;;
    --huge)
      huge=$(((9 << 30) / 4))
      if [[ ${2:-} =~ ^[0-9.e+]+$ ]]; then huge=$(printf '%.0f' "$2"); shift; fi ;;
    --u32)
      u32=3758096384
      if [[ ${2:-} =~ ^[0-9.e+]+$ ]]; then u32=$(printf '%.0f' "$2"); shift; fi
      if (( u32 < 2 || u32 >= (1 << 32) )); then
        echo "large_inputs.sh: --u32 takes 2 to 2^32 - 1 bytes" >&2; exit 2
      fi ;;
    --compare64)
      compare64=$(((1 << 31) + (1 << 20)))
      if [[ ${2:-} =~ ^[0-9.e+]+$ ]]; then compare64=$(printf '%.0f' "$2"); shift; fi
      if (( compare64 < 2 || compare64 >= (1 << 32) )); then
        echo "large_inputs.sh: --compare64 takes 2 to 2^32 - 1 bytes" >&2; exit 2
      fi ;;
    --skip-1g) skip_1g=1 ;;
    --skip-refusals) skip_refusals=1 ;;
    --size) size=$(printf '%.0f' "$2"); shift ;;
    --keep) keep=1 ;;
    --dir) dir=$2; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "large_inputs.sh: unknown option $1" >&2; exit 2 ;;
    *) prog=$1 ;;
  esac
  shift
done
prog=${prog:-$root/build/test/bwts}
[[ -d $prog ]] && prog=$prog/bwts
if [[ ! -x $prog ]]; then
  echo "large_inputs.sh: no program at $prog (build it first, or pass its path)" >&2
  exit 2
fi
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")
if [[ ! -x /usr/bin/time ]]; then
  echo "large_inputs.sh: /usr/bin/time is needed (Debian package 'time')" >&2
  exit 2
fi

# A directory we made goes away whole; in a given one, only our files do.
made_dir=0
if [[ -z $dir ]]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/bwts-large.XXXXXX")
  made_dir=1
else
  mkdir -p "$dir"
fi
cleanup() {
  (( keep )) && return
  if (( made_dir )); then
    rm -rf "$dir"
  else
    rm -f "$dir"/mixed.* "$dir"/max.* "$dir"/max-pipe.* "$dir"/huge.* "$dir"/u32.* "$dir"/c64.* \
      "$dir"/sparse-* "$dir"/pipe.out \
      "$dir"/never-created "$dir"/*.time "$dir"/*.err
  fi
}
trap cleanup EXIT

corpus_dir=${CORPUS_DIR:-/tmp/corpus}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

# report NAME: prints status, wall and CPU time and peak RSS of the last run
# from $dir/NAME.time; leaves the peak RSS in rss_kb.
report() {
  local t=$dir/$1.time wall user sys
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$t")
  user=$(sed -n 's/.*User time (seconds): //p' "$t")
  sys=$(sed -n 's/.*System time (seconds): //p' "$t")
  rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$t")
  printf '  %-22s status %d, wall %s, cpu %ss user + %ss sys, peak RSS %d MiB\n' \
    "$1" "$status" "$wall" "$user" "$sys" $((rss_kb / 1024))
}

# run NAME STDIN STDOUT ARGS...: runs the program under /usr/bin/time -v,
# leaving status in $status, its standard error in $dir/NAME.err, and
# printing the wall time and peak RSS.
run() {
  local name=$1 in=$2 out=$3; shift 3
  set +e
  /usr/bin/time -v -o "$dir/$name.time" "$prog" "$@" <"$in" >"$out" 2>"$dir/$name.err"
  status=$?
  set -e
  report "$name"
}

# run_limited NAME KIB IN OUT ARGS...: like run, under ulimit -v KIB.
run_limited() {
  local name=$1 kib=$2 in=$3 out=$4; shift 4
  set +e
  /usr/bin/time -v -o "$dir/$name.time" bash -c 'ulimit -v "$1"; shift; exec "$@"' _ "$kib" \
    "$prog" "$@" <"$in" >"$out" 2>"$dir/$name.err"
  status=$?
  set -e
  report "$name"
}

# run_tool NAME COMMAND...: like run, for another command than the program,
# with no standard input and its standard output shown.
run_tool() {
  local name=$1; shift
  set +e
  /usr/bin/time -v -o "$dir/$name.time" "$@" </dev/null 2>"$dir/$name.err"
  status=$?
  set -e
  report "$name"
}

# run_piped NAME PRODUCER OUT ARGS...: like run, with the program reading the
# output of the shell command PRODUCER through a pipe. Time and memory are
# those of the whole pipeline (the program dominates both).
run_piped() {
  local name=$1 producer=$2 out=$3; shift 3
  set +e
  /usr/bin/time -v -o "$dir/$name.time" bash -c \
    'p=$1 out=$2 err=$3 producer=$4; shift 4; eval "$producer" | "$p" "$@" >"$out" 2>"$err"; exit "${PIPESTATUS[1]}"' \
    _ "$prog" "$out" "$dir/$name.err" "$producer" "$@"
  status=$?
  set -e
  report "$name"
}

# mixed SIZE FILE: writes SIZE bytes of mixed content.
mixed() {
  local size=$1 file=$2
  local texts=()
  if [[ -d $corpus_dir ]]; then
    for f in "$corpus_dir"/*; do [[ -f $f && -s $f ]] && texts+=("$f"); done
  fi
  if (( ${#texts[@]} == 0 )); then
    texts=("$root"/forward/*.cpp "$root"/inverse/*.cpp "$root"/cli/*.cpp)
  fi
  # The producer is cut off by head once SIZE bytes are out.
  set +o pipefail
  {
    local round=0
    while :; do
      for f in "${texts[@]}"; do
        head -c $((48 << 20)) "$f"                       # text, up to 48 MiB
        head -c $((8 << 20)) /dev/urandom                # incompressible
        head -c $(((1 + round % 4) << 20)) /dev/zero     # one long run
        yes "abaababaabaababaababa" | tr -d '\n' | head -c $((4 << 20))  # periodic
        head -c $((2 << 20)) /dev/urandom | tr -c 'ab' 'a'  # mostly a, sparse b
        round=$((round + 1))
      done
    done
  } 2>/dev/null | head -c "$size" >"$file"
  set -o pipefail
  local got
  got=$(stat -c %s "$file")
  [[ $got -eq $size ]] || { echo "large_inputs.sh: made $got bytes, wanted $size" >&2; exit 1; }
}

# real SIZE FILE: writes SIZE bytes of real files: the corpus, then a tar of
# headers, shared data and libraries.
real() {
  local size=$1 file=$2
  set +o pipefail
  {
    if [[ -d $corpus_dir ]]; then
      for f in "$corpus_dir"/*; do [[ -f $f ]] && cat "$f"; done
    fi
    # The rest of /usr only when those run short (a small system).
    tar -cf - /usr/include /usr/share /usr/lib /usr/bin /usr/sbin /usr/libexec /usr/local /usr/src
  } 2>/dev/null | head -c "$size" >"$file"
  set -o pipefail
  local got
  got=$(stat -c %s "$file")
  [[ $got -eq $size ]] || { echo "large_inputs.sh: made $got bytes, wanted $size" >&2; exit 1; }
}

# per_byte LABEL SIZE [BOUND]: the last run's peak RSS per input byte; with
# BOUND, a failure when it is above.
per_byte() {
  awk -v kb="$rss_kb" -v n="$2" -v l="$1" 'BEGIN { printf "  %s: peak RSS %.2f bytes per input byte\n", l, kb * 1024 / n }'
  if [[ -n ${3:-} ]] && awk -v kb="$rss_kb" -v n="$2" -v b="$3" 'BEGIN { exit !(kb * 1024 > b * n) }'; then
    fail "$1: peak RSS above $3 bytes per input byte"
  fi
}

# same_hash LABEL WANT FILE: FILE's sha256 must be WANT.
same_hash() {
  local got
  got=$(sha256sum <"$3" | cut -d' ' -f1)
  echo "  $1: sha256 $got"
  if [[ $got == "$2" ]]; then ok "$1 matches, sha256 $2"; else fail "$1: sha256 $got, expected $2"; fi
}

# roundtrip LABEL SIZE: mixed input of SIZE bytes, encode, decode, compare.
roundtrip() {
  local label=$1 size=$2
  local in=$dir/$label.in enc=$dir/$label.bwts back=$dir/$label.back
  echo "== $label: $size bytes of mixed content"
  mixed "$size" "$in"
  local want
  want=$(sha256sum <"$in" | cut -d' ' -f1)
  run "$label-encode" /dev/null /dev/null e "$in" "$enc"
  if (( status != 0 )); then fail "$label: encode exited $status: $(head -n 3 "$dir/$label-encode.err")"; return; fi
  [[ $(stat -c %s "$enc") -eq $size ]] || fail "$label: encoded length $(stat -c %s "$enc") differs from $size"
  cmp -s "$in" "$enc" && fail "$label: the transform left the input unchanged"
  run "$label-decode" /dev/null /dev/null d "$enc" "$back"
  if (( status != 0 )); then fail "$label: decode exited $status: $(head -n 3 "$dir/$label-decode.err")"; return; fi
  local got
  got=$(sha256sum <"$back" | cut -d' ' -f1)
  if [[ $got == "$want" ]]; then ok "$label round trip, sha256 $want"; else fail "$label: decoded sha256 $got, input $want"; fi
  rm -f "$back"
}

# refused LABEL MAX_RSS_MIB [PATTERN]: the last run must have failed cleanly,
# with PATTERN (a grep -E pattern) in its line when given.
refused() {
  local label=$1 max_rss=$2 pattern=${3:-} lines
  lines=$(wc -l <"$dir/$label.err")
  if (( status != 1 )); then
    fail "$label: status $status, expected 1"
  elif (( lines != 1 )) || ! grep -q '^bwts: ' "$dir/$label.err"; then
    fail "$label: expected one 'bwts: ...' line on stderr, got $lines: $(head -c 300 "$dir/$label.err")"
  elif (( max_rss > 0 && rss_kb / 1024 > max_rss )); then
    fail "$label: peak RSS $((rss_kb / 1024)) MiB, expected at most $max_rss MiB"
  elif [[ -n $pattern ]] && ! grep -Eq "$pattern" "$dir/$label.err"; then
    fail "$label: expected /$pattern/ in: $(cat "$dir/$label.err")"
  else
    ok "$label refused: $(cat "$dir/$label.err")"
  fi
}

echo "program: $prog"
echo "work directory: $dir"

if (( ! skip_1g )); then
  roundtrip mixed "$size"
  rm -f "$dir"/mixed.*
fi

if (( ! skip_refusals )); then
  echo "== 2^31 bytes and more, without the memory for them"
  # Room for the input (up to 4 GiB) but not for its work array, of either
  # width: the message names the work array's size, 4n bytes on the unsigned
  # 32-bit path and 8n on the 64-bit one, which shows the width chosen.
  limit_kib=$((6 << 20))
  for size in $((1 << 31)) $(((1 << 32) - 1)) $(((1 << 32) + 5)); do
    if (( size < (1 << 32) )); then work=$((4 * size)); else work=$((8 * size)); fi
    directions="e d"
    (( size == (1 << 32) - 1 )) && directions=e
    sparse=$dir/sparse-$size
    truncate -s "$size" "$sparse"
    for direction in $directions; do
      out=$dir/never-created
      rm -f "$out"
      run_limited "file-$size-$direction" "$limit_kib" /dev/null /dev/null "$direction" "$sparse" "$out"
      refused "file-$size-$direction" 0 "cannot allocate $work bytes of work memory"
      [[ -e $out ]] && fail "file-$size-$direction: the output file was created"
    done
    rm -f "$sparse"
  done
  for direction in e d; do
    run_limited "pipe-$((1 << 31))-$direction" "$limit_kib" <(head -c $((1 << 31)) /dev/zero) \
      "$dir/pipe.out" "$direction"
    refused "pipe-$((1 << 31))-$direction" 0 "cannot allocate $((4 << 31)) bytes of work memory"
    [[ -s $dir/pipe.out ]] && fail "pipe: wrote $(stat -c %s "$dir/pipe.out") bytes to standard output"
    rm -f "$dir/pipe.out"
  done
  # Room for 2^31 bytes and their 4n of work array, with 128 MiB to spare,
  # but not for the transform's own bit vectors (n/8 bytes each): the library
  # refuses, and the program with it. (Decoding needs no such room: its
  # tables are optional, and it would run.)
  size=$((1 << 31))
  sparse=$dir/sparse-$size
  truncate -s "$size" "$sparse"
  out=$dir/never-created
  rm -f "$out"
  run_limited "tables-$size-e" $(((5 * size + (128 << 20)) / 1024)) /dev/null /dev/null e "$sparse" "$out"
  refused "tables-$size-e" 0 "forward transform failed: Cannot allocate memory"
  [[ -e $out ]] && fail "tables-$size-e: the output file was created"
  rm -f "$sparse"
fi

if (( max )); then
  roundtrip max 2147483647
  # The same bytes through a pipe: the growing buffer must reach exactly the
  # limit and accept it.
  run_piped max-pipe-encode "cat '$dir/max.in'" "$dir/max-pipe.bwts" e
  if (( status != 0 )); then
    fail "max through a pipe: status $status: $(head -n 3 "$dir/max-pipe-encode.err")"
  elif cmp -s "$dir/max.bwts" "$dir/max-pipe.bwts"; then
    ok "max through a pipe: same transform as from the file"
  else
    fail "max through a pipe: transform differs from the file's"
  fi
  rm -f "$dir"/max.* "$dir"/max-pipe.*
fi

if (( huge )); then
  echo "== huge: $huge bytes of real content"
  real "$huge" "$dir/huge.in"
  want=$(sha256sum <"$dir/huge.in" | cut -d' ' -f1)
  run huge-encode /dev/null /dev/null -q -v -e "$dir/huge.in" "$dir/huge.bwts"
  if (( status != 0 )); then
    fail "huge: encode exited $status: $(head -n 3 "$dir/huge-encode.err")"
  else
    per_byte encode "$huge"
    rm -f "$dir/huge.in"  # room on the disk; its hash is kept
    run_piped huge-decode "cat '$dir/huge.bwts'" "$dir/huge.back" -q -v -d
    if (( status != 0 )); then
      fail "huge: decode from a pipe exited $status: $(head -n 3 "$dir/huge-decode.err")"
    else
      per_byte decode "$huge"
      got=$(sha256sum <"$dir/huge.back" | cut -d' ' -f1)
      if [[ $got == "$want" ]]; then ok "huge round trip, sha256 $want"; else fail "huge: decoded sha256 $got, input $want"; fi
    fi
  fi
  cat "$dir"/huge-*.err
  rm -f "$dir"/huge.*
fi

if (( u32 )); then
  echo "== u32: $u32 bytes of real content"
  if (( u32 < (1 << 31) )); then
    echo "  (below 2^31 bytes: the 32-bit path, a dry run of the steps; no bound on memory)"
    enc_bound="" dec_bound=""
  else
    enc_bound=5.75 dec_bound=5.5
  fi
  real "$u32" "$dir/u32.in"
  want=$(sha256sum <"$dir/u32.in" | cut -d' ' -f1)
  echo "  input: sha256 $want"
  run u32-encode /dev/null /dev/null -q -v -e "$dir/u32.in" "$dir/u32.bwts"
  if (( status != 0 )); then
    fail "u32: encode exited $status: $(head -n 3 "$dir/u32-encode.err")"
  elif [[ $(stat -c %s "$dir/u32.bwts") -ne $u32 ]]; then
    fail "u32: encoded length $(stat -c %s "$dir/u32.bwts") differs from $u32"
  else
    per_byte encode "$u32" $enc_bound
    cmp -s "$dir/u32.in" "$dir/u32.bwts" && fail "u32: the transform left the input unchanged"
    rm -f "$dir/u32.in"  # room on the disk; its hash is kept
    run u32-decode /dev/null /dev/null -q -v -d "$dir/u32.bwts" "$dir/u32.back"
    if (( status != 0 )); then
      fail "u32: decode exited $status: $(head -n 3 "$dir/u32-decode.err")"
    else
      per_byte decode "$u32" $dec_bound
      same_hash "u32 decoded output" "$want" "$dir/u32.back"
    fi
  fi
  cat "$dir/u32-encode.err" "$dir/u32-decode.err" 2>/dev/null || true
  rm -f "$dir"/u32.*
fi

if (( compare64 )); then
  echo "== compare64: $compare64 bytes of real content, unsigned 32-bit and 64-bit entry points"
  (( compare64 < (1 << 31) )) && echo "  (below 2^31 bytes: a dry run of the steps)"
  # A Release library, as guard_pages.sh builds it, and the driver.
  (cd "$root" &&
    cmake -S . -B build/guard -DCMAKE_BUILD_TYPE=Release -DBWTS_BUILD_TESTS=OFF >/dev/null &&
    cmake --build build/guard --target bwts_lib -j2 >/dev/null)
  lib=$(find "$root/build/guard" -maxdepth 1 -name 'libbwts.a' | head -n1)
  driver=$root/build/guard/width_compare
  c++ -std=c++17 -O2 -Wall -Wextra -I"$root/include" "$root/scripts/width_compare.cpp" "$lib" \
    -pthread -o "$driver"
  real "$compare64" "$dir/c64.in"
  want=$(sha256sum <"$dir/c64.in" | cut -d' ' -f1)
  echo "  input: sha256 $want"
  # One process at a time: the 64-bit ones need nearly all of the memory.
  for entry in forward_u32 forward64; do
    run_tool "c64-$entry" "$driver" "$entry" "$dir/c64.in" "$dir/c64.$entry"
    (( status == 0 )) || fail "compare64: $entry exited $status: $(head -n 3 "$dir/c64-$entry.err")"
  done
  if [[ -f $dir/c64.forward_u32 && -f $dir/c64.forward64 ]]; then
    echo "  forward_u32: sha256 $(sha256sum <"$dir/c64.forward_u32" | cut -d' ' -f1)"
    echo "  forward64:   sha256 $(sha256sum <"$dir/c64.forward64" | cut -d' ' -f1)"
    if cmp "$dir/c64.forward_u32" "$dir/c64.forward64"; then
      ok "compare64: forward_u32 and forward64 give the same $compare64 bytes"
    else
      fail "compare64: forward_u32 and forward64 differ"
    fi
    if cmp -s "$dir/c64.in" "$dir/c64.forward_u32"; then fail "compare64: the transform left the input unchanged"; fi
  fi
  rm -f "$dir/c64.in" "$dir/c64.forward64"
  if [[ -f $dir/c64.forward_u32 ]]; then
    for entry in inverse_u32 inverse64; do
      run_tool "c64-$entry" "$driver" "$entry" "$dir/c64.forward_u32" "$dir/c64.$entry"
      if (( status != 0 )); then
        fail "compare64: $entry exited $status: $(head -n 3 "$dir/c64-$entry.err")"
      else
        same_hash "compare64: $entry output" "$want" "$dir/c64.$entry"
      fi
    done
  fi
  rm -f "$dir"/c64.*
fi

if (( failures )); then
  echo "large_inputs.sh: $failures check(s) failed"
  exit 1
fi
echo "large_inputs.sh: all checks passed"

#!/usr/bin/env bash
# Runs the library's entry points with every buffer ending at an inaccessible
# page (see guard_pages.cpp): a read or write past any buffer kills the run.
#
# Usage: scripts/guard_pages.sh [N...]
#        scripts/guard_pages.sh --u32 [--in-place] [-T K] [N...]
#   N  input lengths, one run each (default 2^31-1, the largest, and 2^31-64,
#      the largest multiple of 64, where a word-wide or 16-byte load past the
#      end would start; each needs about 15 GB of memory and a few minutes).
#      Small ones, e.g. 1000000 999936, are a quick try.
#   --u32  the uint32_t entry points (their _mt forms, on K threads, default
#      0: every core) instead: by default in place only, at 2^32-1 and
#      2^32-64, the top of their range, each needing about 5.5 n bytes
#      (22 GiB: run it alone) and most of an hour. With N given, every call
#      of the int32_t run (7 n bytes) unless --in-place is given too.
# Builds a Release library in build/guard. Exits non-zero when a check fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
flags=() lengths=()
while (( $# )); do
  case $1 in
    --u32|--in-place) flags+=("$1") ;;
    -T) flags+=("$1" "$2"); shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "guard_pages.sh: unknown option $1" >&2; exit 2 ;;
    *) lengths+=("$1") ;;
  esac
  shift
done
cmake -S . -B build/guard -DCMAKE_BUILD_TYPE=Release -DBWTS_BUILD_TESTS=OFF >/dev/null
cmake --build build/guard --target bwts_lib -j2 >/dev/null
lib=$(find build/guard -maxdepth 1 -name 'libbwts.a' | head -n1)
c++ -std=c++17 -O2 -Wall -Wextra -Iinclude scripts/guard_pages.cpp "$lib" -pthread -o build/guard/guard_pages
if [ ${#lengths[@]} -eq 0 ]; then
  if [[ " ${flags[*]} " == *" --u32 "* ]]; then
    lengths=(4294967295 4294967232)
    [[ " ${flags[*]} " == *" --in-place "* ]] || flags+=(--in-place)
  else
    lengths=(2147483647 2147483584)
  fi
fi
for n in "${lengths[@]}"; do
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f 'peak RSS %M KiB, %e s wall' build/guard/guard_pages "${flags[@]}" "$n"
  else
    build/guard/guard_pages "${flags[@]}" "$n"
  fi
done

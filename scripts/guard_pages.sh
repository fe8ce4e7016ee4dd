#!/usr/bin/env bash
# Runs the library's entry points with every buffer ending at an inaccessible
# page (see guard_pages.cpp): a read or write past any buffer kills the run.
#
# Usage: scripts/guard_pages.sh [N...]
#   N  input lengths, one run each (default 2^31-1, the largest, and 2^31-64,
#      the largest multiple of 64, where a word-wide or 16-byte load past the
#      end would start; each needs about 15 GB of memory and a few minutes).
#      Small ones, e.g. 1000000 999936, are a quick try.
# Builds a Release library in build/guard. Exits non-zero when a check fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake -S . -B build/guard -DCMAKE_BUILD_TYPE=Release -DBWTS_BUILD_TESTS=OFF >/dev/null
cmake --build build/guard --target bwts_lib -j2 >/dev/null
lib=$(find build/guard -maxdepth 1 -name 'libbwts.a' | head -n1)
c++ -std=c++17 -O2 -Wall -Wextra -Iinclude scripts/guard_pages.cpp "$lib" -o build/guard/guard_pages
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(2147483647 2147483584)
for n in "${lengths[@]}"; do
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f 'peak RSS %M KiB, %e s wall' build/guard/guard_pages "$n"
  else
    build/guard/guard_pages "$n"
  fi
done

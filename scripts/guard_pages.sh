#!/usr/bin/env bash
# Runs the library's entry points with every buffer ending at an inaccessible
# page (see guard_pages.cpp): a read or write past any buffer kills the run.
#
# Usage: scripts/guard_pages.sh [N]
#   N  input length (default 2^31-1, the largest; needs about 15 GB of memory
#      and a few minutes). A small N, e.g. 1000000, is a quick try.
# Builds a Release library in build/guard. Exits non-zero when a check fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake -S . -B build/guard -DCMAKE_BUILD_TYPE=Release -DBWTS_BUILD_TESTS=OFF >/dev/null
cmake --build build/guard --target bwts_lib -j2 >/dev/null
lib=$(find build/guard -maxdepth 1 -name 'libbwts.a' | head -n1)
c++ -std=c++17 -O2 -Wall -Wextra -Iinclude scripts/guard_pages.cpp "$lib" -o build/guard/guard_pages
if [[ -x /usr/bin/time ]]; then
  /usr/bin/time -f 'peak RSS %M KiB, %e s wall' build/guard/guard_pages "$@"
else
  build/guard/guard_pages "$@"
fi

#!/usr/bin/env bash
# Round-trips files found on this machine through the bwts program: forward,
# then inverse, compared with the original by sha256. A mix of text, binaries
# and archives up to MAX_MB (default 200) MiB.
#
#   scripts/roundtrip_files.sh [BWTS] [DIR...]
#     BWTS  the program (default build/bench/bwts, else build/test/bwts)
#     DIR   where to look (default /usr /var/cache/apt /tmp/corpus)
# Environment: LIMIT=number of files (default 300), MAX_MB=200
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bwts=${1:-}
[ -n "$bwts" ] && shift
if [ -z "$bwts" ]; then
  for c in "$root/build/bench/bwts" "$root/build/test/bwts" "$root/build/bwts"; do
    [ -x "$c" ] && { bwts=$c; break; }
  done
fi
[ -x "$bwts" ] || { echo "roundtrip_files.sh: build the program first" >&2; exit 2; }
dirs=("$@")
[ ${#dirs[@]} -gt 0 ] || dirs=(/usr /var/cache/apt /tmp/corpus)
LIMIT=${LIMIT:-300}
MAX_MB=${MAX_MB:-200}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The largest files first (they matter most), then a spread of smaller ones.
list=$tmp/list
{
  find "${dirs[@]}" -xdev -type f -size +1M -size -"$((MAX_MB * 1024 + 1))"k -readable 2>/dev/null |
    xargs -r stat -c '%s %n' 2>/dev/null | sort -rn | head -n "$((LIMIT / 3))" | cut -d' ' -f2-
  find "${dirs[@]}" -xdev -type f -size -1M -readable 2>/dev/null | awk 'NR % 97 == 0' |
    head -n "$((LIMIT - LIMIT / 3))"
} > "$list"

ok=0 bad=0 bytes=0
while IFS= read -r f; do
  if ! "$bwts" e "$f" "$tmp/fwd" 2>"$tmp/err" || ! "$bwts" d "$tmp/fwd" "$tmp/back" 2>>"$tmp/err"; then
    echo "FAIL (status) $f: $(cat "$tmp/err")"; bad=$((bad + 1)); continue
  fi
  a=$(sha256sum < "$f"); b=$(sha256sum < "$tmp/back")
  if [ "$a" = "$b" ] && [ "$(stat -c %s "$f")" = "$(stat -c %s "$tmp/fwd")" ]; then
    ok=$((ok + 1)); bytes=$((bytes + $(stat -c %s "$f")))
  else
    echo "FAIL (content) $f"; bad=$((bad + 1))
  fi
done < "$list"
echo "round trips: $ok identical, $bad failed, $((bytes / 1048576)) MiB in all"
[ "$bad" -eq 0 ]

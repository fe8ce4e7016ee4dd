#!/usr/bin/env bash
# The README's commands run as written: its C example compiles against the
# built library and prints what its comment says, and the quick start's
# round trips (every sh block after the build command) succeed with the
# built program, printing what their comments say.
# Usage: readme_test.sh SOURCE_DIR PROGRAM LIBRARY CC [CFLAGS]
set -euo pipefail
src=$1 program=$2 library=$3 cc=$4 cflags=${5:-}
readme=$src/README.md
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The C example: the one c block.
awk '/^```c$/{on=1; next} /^```$/{on=0} on' "$readme" > "$tmp/example.c"
[ -s "$tmp/example.c" ] || { echo "README: no C example"; exit 1; }
# shellcheck disable=SC2086  # the flags are words
"$cc" $cflags -std=c99 -Wall -Wextra -Werror "$tmp/example.c" -I"$src/include" "$library" \
  -Wl,-rpath,"$(dirname "$library")" -o "$tmp/example"
want=$(sed -n 's|.*/\* \(.*\) \*/$|\1|p' "$tmp/example.c" | tail -n 1)
got=$("$tmp/example")
[ "$got" = "$want" ] || { echo "C example printed '$got', its comment says '$want'"; exit 1; }

# The quick start's sh blocks but the build itself, with the built program
# in place of build/bwts and a scratch folder in place of /tmp.
awk '/^## /{quick = ($0 == "## Quick start")} quick && /^```sh$/{on=1; next}
     /^```$/{on=0} quick && on' "$readme" | sed "s/^cmake .*--target bwts && //" > "$tmp/quick.sh"
[ -s "$tmp/quick.sh" ] || { echo "README: no quick start commands"; exit 1; }
# /tmp/ first: the program's own path may lie under /tmp.
sed -i -e "s|/tmp/|$tmp/|g" -e "s|build/bwts|$program|g" "$tmp/quick.sh"
out=$(cd "$src" && bash -euo pipefail "$tmp/quick.sh")
# What the comments say a command prints ("# WORD" after a command).
while read -r said; do
  grep -qxF -- "$said" <<<"$out" || { echo "quick start did not print '$said':"; echo "$out"; exit 1; }
done < <(sed -n 's|.*  # \([^ ]*\)$|\1|p' "$tmp/quick.sh")
echo "README commands ran as written"

#!/usr/bin/env bash
# Benchmark of the collection mode on real sequence data from Debian packages:
#   bowtie2-examples  - simulated Illumina reads of phage lambda
#                       (reads/reads_1.fq, reads_2.fq, longreads.fq)
#   ragout-examples   - five Staphylococcus aureus genomes (references/*.fasta)
#   sibelia-examples  - two more S. aureus genomes, NCTC8325 and RN4220
# and two generated sets (below).
# The packages are fetched with `apt-get download` (run `apt-get update`
# first on a fresh machine) and unpacked with dpkg-deb into
# build/bench/collections; nothing is installed.
#
#   bench/collection.sh            ROUNDS=5 by default
#
# Prints Markdown on stdout: the library's extended transform against the
# plain transform of the same bytes concatenated and against libsais's
# generalized suffix array (one thread), then the peak memory of the bwts
# program in collection mode per sequence byte.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
data=$build/collections
ROUNDS=${ROUNDS:-5}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBWTS_BUILD_BENCH=ON \
  -DBWTS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >&2

mkdir -p "$data/debs" "$data/root"
for pkg in bowtie2-examples ragout-examples sibelia-examples; do
  if ! ls "$data/debs/${pkg}"_*.deb >/dev/null 2>&1; then
    (cd "$data/debs" && apt-get download "$pkg" >&2)
  fi
  dpkg-deb -x "$data/debs/${pkg}"_*.deb "$data/root"
done
doc=$data/root/usr/share/doc
zcat "$doc"/bowtie2/examples/reads/reads_1.fq.gz "$doc"/bowtie2/examples/reads/reads_2.fq.gz \
  >"$data/lambda_reads.fq"
zcat "$doc"/bowtie2/examples/reads/longreads.fq.gz >"$data/lambda_longreads.fq"
zcat "$doc"/ragout/examples/S.Aureus/references/*.fasta.gz \
  "$doc"/sibelia/examples/C-Sibelia/Staphylococcus_aureus/*.fasta.gz >"$data/s_aureus_7.fa"

sets=(fastq:$data/lambda_reads.fq fastq:$data/lambda_longreads.fq fasta:$data/s_aureus_7.fa)
# Generated sets (bench/make_collections.py, deterministic): 20,000 similar
# sequences of about 2 kb, and 200,000 reads of 100 bases sampled from the
# corpus's DNA when it is there (GENOME=FILE names another).
genome=${GENOME:-$root/build/corpus/dna.txt}
[ -s "$data/similar.fa" ] || python3 "$root/bench/make_collections.py" similar "$data/similar.fa"
sets+=(fasta:$data/similar.fa)
if [ -s "$genome" ]; then
  [ -s "$data/reads.fq" ] || python3 "$root/bench/make_collections.py" reads "$data/reads.fq" "$genome"
  sets+=(fastq:$data/reads.fq)
fi
cpu=$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -1)
echo "Machine: $cpu, $(nproc) CPUs; $(c++ --version | head -1); one thread"
echo "Rounds: $ROUNDS timed after one warm-up, alternating; medians of wall-clock time."
echo
"$build/bench/bench_collection" -r "$ROUNDS" "${sets[@]}"
echo
echo "| collection | file MB | sequence MB | index MB | encode peak MB | (peak - index) / sequence byte | decode peak MB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
tmp=$(mktemp -d "$build/coll.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
for s in "${sets[@]}"; do
  fmt=${s%%:*} f=${s#*:}
  /usr/bin/time -f '%M' -o "$tmp/enc.time" "$build/bwts" -q --collection "$fmt" "$f" "$tmp/t"
  /usr/bin/time -f '%M' -o "$tmp/dec.time" "$build/bwts" -q -d --collection "$tmp/t" "$tmp/back"
  cmp -s "$f" "$tmp/back" || { echo "collection.sh: FAILED: $f does not come back" >&2; exit 1; }
  awk -v name="$(basename "$f")" -v file="$(stat -c %s "$f")" -v seq="$(stat -c %s "$tmp/t")" \
      -v idx="$(stat -c %s "$tmp/t.idx")" -v ek="$(tail -1 "$tmp/enc.time")" \
      -v dk="$(tail -1 "$tmp/dec.time")" 'BEGIN {
    printf "| %s | %.2f | %.2f | %.2f | %.1f | %.2f | %.1f |\n", name, file / 1e6, seq / 1e6,
      idx / 1e6, ek * 1024 / 1e6, (ek * 1024 - idx) / seq, dk * 1024 / 1e6 }'
done

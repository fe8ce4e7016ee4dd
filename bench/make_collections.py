#!/usr/bin/env python3
"""Writes generated collections for the collection benchmarks.

  make_collections.py similar OUT.fa [COUNT [LENGTH]]
      COUNT (default 20000) variants of one random sequence of LENGTH bases
      (default 2000), FASTA in 70-column lines. Each variant copies an
      earlier one (a random ancestor, so the set is a tree of lineages) and
      adds a few substitutions and a short insertion or deletion: many
      similar sequences, as a set of aligned genes or viral genomes is.
  make_collections.py reads OUT.fq GENOME [COUNT [LENGTH]]
      COUNT (default 200000) reads of LENGTH bases (default 100) sampled
      from the ACGT bytes of GENOME at random offsets, either strand, with
      1 % substitutions, FASTQ.

Deterministic: fixed seeds.
"""
import random
import sys

BASES = b"ACGT"
COMPLEMENT = bytes.maketrans(b"ACGT", b"TGCA")


def mutate(rng, seq):
    s = bytearray(seq)
    for _ in range(rng.randint(1, 6)):
        s[rng.randrange(len(s))] = BASES[rng.randrange(4)]
    r = rng.random()
    at = rng.randrange(len(s))
    if r < 0.3:
        s[at:at] = bytes(BASES[rng.randrange(4)] for _ in range(rng.randint(1, 5)))
    elif r < 0.6:
        del s[at:at + rng.randint(1, 5)]
    return bytes(s)


def similar(out, count=20000, length=2000):
    rng = random.Random(33)
    base = bytes(BASES[rng.randrange(4)] for _ in range(length))
    seqs = [base]
    with open(out, "wb") as f:
        for i in range(count):
            parent = seqs[rng.randrange(len(seqs))] if i else base
            s = mutate(rng, parent)
            seqs.append(s)
            f.write(b">variant_%d\n" % (i + 1))
            for at in range(0, len(s), 70):
                f.write(s[at:at + 70] + b"\n")


def reads(out, genome_path, count=200000, length=100):
    rng = random.Random(34)
    with open(genome_path, "rb") as f:
        genome = bytes(c for c in f.read() if c in BASES)
    quality = bytes(rng.randrange(35, 74) for _ in range(4 * length))
    with open(out, "wb") as f:
        for i in range(count):
            at = rng.randrange(len(genome) - length)
            s = bytearray(genome[at:at + length])
            if rng.random() < 0.5:
                s = bytearray(bytes(s).translate(COMPLEMENT)[::-1])
            for k in range(length):
                if rng.random() < 0.01:
                    s[k] = BASES[rng.randrange(4)]
            q = rng.randrange(3 * length)
            f.write(b"@read_%d\n%s\n+\n%s\n" % (i + 1, bytes(s), quality[q:q + length]))


def main(argv):
    if len(argv) >= 3 and argv[1] == "similar":
        similar(argv[2], *(int(x) for x in argv[3:5]))
    elif len(argv) >= 4 and argv[1] == "reads":
        reads(argv[2], argv[3], *(int(x) for x in argv[4:6]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

"""encode_collection/decode_collection and read_index, against the program."""
import random
import subprocess

import pytest

import bwts
from conftest import dna

FASTA = b">a first\nGATTACA\nGA\n>b\r\nTACA\r\n>empty\n>c x\nACGT"
FASTQ = b"@r1 x\nACGT\n+\nIIII\n@r2\nGG\n+r2\n@+\n@r3\n\n+\n\n"


def collection(seed, count=60):
    rng = random.Random(seed)
    strings = [dna(rng.randint(0, 300), seed=rng.random()) for _ in range(count)]
    return strings + [b"", b"ACAC", b"AC" * 5, b"A" * 40]  # empty, powers, a run


class TestCollections:
    def test_worked_example(self):
        # The README's FASTA: the sequences GATTACAGA and TACA.
        assert bwts.encode_collection([b"GATTACAGA", b"TACA"])[0] == b"TTCGCGAAAATAA"

    @pytest.mark.parametrize("threads", [1, 2])
    def test_round_trip_and_order(self, threads):
        strings = collection(1)
        data, rows = bwts.encode_collection(strings, threads=threads)
        assert len(data) == sum(map(len, strings)) and len(rows) == len(strings)
        lengths = [len(s) for s in strings]
        assert bwts.decode_collection(data, lengths, rows, threads=threads) == strings
        shuffled = strings[:]
        random.Random(2).shuffle(shuffled)
        assert bwts.encode_collection(iter(shuffled))[0] == data

    def test_any_iterable_of_buffers(self):
        strings = [b"GATTACA", bytearray(b"GA"), memoryview(b"TACA")]
        data, rows = bwts.encode_collection(s for s in strings)
        assert bwts.decode_collection(bytearray(data), (7, 2, 4), tuple(rows)) == [
            b"GATTACA", b"GA", b"TACA"]

    def test_terminator(self):
        strings = collection(3)
        data, rows = bwts.encode_collection(strings, terminator=ord("$"))
        assert len(data) == sum(map(len, strings)) + len(strings) and data.count(b"$") == len(strings)
        # Each string ends with its own terminator: the same transform as the
        # strings with the byte appended.
        assert data == bwts.encode_collection([s + b"$" for s in strings])[0]
        lengths = [len(s) for s in strings]
        assert bwts.decode_collection(data, lengths, rows, terminator=b"$") == strings
        with pytest.raises(ValueError, match="does not end with the terminator"):
            bwts.decode_collection(data, lengths, rows, terminator=b"#")

    @pytest.mark.parametrize("call, error, message", [
        (lambda: bwts.encode_collection(b"ACGT"), TypeError, "iterable of bytes-like"),
        (lambda: bwts.encode_collection(5), TypeError, "iterable"),
        (lambda: bwts.encode_collection([b"AC", "GT"]), TypeError, r"strings\[1\]"),
        (lambda: bwts.encode_collection([b"A$C"], terminator=b"$"), ValueError, "terminator"),
        (lambda: bwts.encode_collection([b"A"], terminator=256), ValueError, "one byte"),
        (lambda: bwts.encode_collection([b"A"], terminator=b"$$"), ValueError, "one byte"),
        (lambda: bwts.decode_collection(b"ACGT", [2, 1], [0, 0]), ValueError, "add up"),
        (lambda: bwts.decode_collection(b"ACGT", [2, 2], [0]), ValueError, "2 lengths but 1"),
        (lambda: bwts.decode_collection(b"ACGT", [2, 2], [0, 4]), ValueError, r"rows\[1\]"),
        (lambda: bwts.decode_collection(b"ACGT", [2, -2, 4], [0, 0, 0]), ValueError, "range"),
        (lambda: bwts.decode_collection(b"ACGT", [4], ["0"]), TypeError, "int"),
        (lambda: bwts.decode_collection(b"ACGT", 4, [0]), TypeError, "sequence"),
    ])
    def test_errors(self, call, error, message):
        with pytest.raises(error, match=message):
            call()


def run_program(program, fmt, path, *options):
    subprocess.run([program, "-q", "--collection", fmt, *options, str(path), str(path) + ".ebwt"],
                   check=True)
    return (path.parent / (path.name + ".ebwt")).read_bytes(), str(path) + ".ebwt.idx"


class TestIndex:
    @pytest.mark.parametrize("fmt, content, sequences, headers", [
        ("fasta", FASTA, [b"GATTACAGA", b"TACA", b"", b"ACGT"], [b"a first", b"b", b"empty", b"c x"]),
        ("fastq", FASTQ, [b"ACGT", b"GG", b""], [b"r1 x", b"r2", b"r3"]),
        ("lines", b"one\r\ntwo\n\nthree", [b"one", b"two", b"", b"three"], None),
    ])
    def test_files_the_program_wrote(self, program, tmp_path, fmt, content, sequences, headers):
        path = tmp_path / ("in." + fmt)
        path.write_bytes(content)
        transform, idx = run_program(program, fmt, path)
        index = bwts.read_index(idx)
        assert (index.format, index.headers, index.size, index.terminator) == (
            fmt, headers, len(content), None)
        assert index.lengths == [len(s) for s in sequences]
        data, rows = bwts.encode_collection(sequences)
        assert (data, rows) == (transform, index.rows)
        assert bwts.decode_collection(transform, index.lengths, index.rows) == sequences

    def test_a_terminator_the_program_wrote(self, program, tmp_path):
        path = tmp_path / "in.fasta"
        path.write_bytes(FASTA)
        sequences = [b"GATTACAGA", b"TACA", b"", b"ACGT"]
        transform, idx = run_program(program, "fasta", path, "--terminator", "$")
        index = bwts.read_index(idx)
        assert (index.terminator, index.lengths) == (ord("$"), [9, 4, 0, 4])
        assert bwts.encode_collection(sequences, terminator=b"$") == (transform, index.rows)
        assert bwts.decode_collection(transform, index.lengths, index.rows,
                                      terminator=index.terminator) == sequences

    def test_a_large_collection_from_the_program(self, program, tmp_path):
        records = collection(5, count=2000)
        path = tmp_path / "big.fa"
        path.write_bytes(b"".join(b">s%d\n%s\n" % (i, s) for i, s in enumerate(records)))
        transform, idx = run_program(program, "fasta", path)
        index = bwts.read_index(idx)
        assert index.headers == [b"s%d" % i for i in range(len(records))]
        assert bwts.encode_collection(records) == (transform, index.rows)
        assert bwts.decode_collection(transform, index.lengths, index.rows) == records

    def test_damaged_and_missing_files(self, program, tmp_path):
        path = tmp_path / "in.fasta"
        path.write_bytes(FASTA)
        _, idx = run_program(program, "fasta", path)
        good = open(idx, "rb").read()
        for name, damaged in [("flipped", good[:70] + bytes([good[70] ^ 1]) + good[71:]),
                              ("truncated", good[:-9]), ("empty", b""), ("not an index", FASTA)]:
            bad = tmp_path / name
            bad.write_bytes(damaged)
            with pytest.raises(ValueError, match="index .*" + name):
                bwts.read_index(str(bad))
        with pytest.raises(OSError):
            bwts.read_index(tmp_path / "missing.idx")

import os
import random
import shutil

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def program_path():
    """The command-line program: $BWTS_PROGRAM, else the test or README build."""
    candidates = [os.environ.get("BWTS_PROGRAM", ""),
                  os.path.join(ROOT, "build", "test", "bwts"),
                  os.path.join(ROOT, "build", "bwts")]
    for path in candidates:
        if path and os.access(path, os.X_OK):
            return path
    return shutil.which("bwts")


@pytest.fixture(scope="session")
def program():
    path = program_path()
    if not path:
        pytest.skip("the bwts program is not built (cmake --workflow --preset test, or set "
                    "BWTS_PROGRAM)")
    return path


def text(n, seed=1):
    """Word-like text: repeats at every scale, as real files have."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"etaoinshrdlu") for _ in range(rng.randint(1, 9)))
             for _ in range(500)]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + rng.choice([b" ", b" ", b"\n", b", "])
    return bytes(out[:n])


def dna(n, seed=2):
    rng = random.Random(seed)
    return bytes(rng.choice(b"ACGT") for _ in range(n))


def noise(n, seed=3):
    return random.Random(seed).randbytes(n)

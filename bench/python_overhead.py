#!/usr/bin/env python3
"""What the Python module costs over the C call it makes, in one process.

    python bench/python_overhead.py [--lib build/shared/libbwts.so] [--rounds 7]
                                    [--threads 1] [FILE]

Run it with a Python that has the module installed (README, Python). FILE
(default: 10 MB of generated word-like text) is transformed alternately by
bwts.encode/decode and by the library's C entry points called through ctypes
as a C program calls them (malloc the output and the work array, call,
free), so that both meet the same machine state. The library is a shared
build of this tree (built into build/shared when --lib is not given).
Prints the median time of each side and their ratio.
"""
import argparse
import ctypes
import os
import random
import statistics
import subprocess
import sys
import time

import bwts

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def shared_library():
    build = os.path.join(ROOT, "build", "shared")
    subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                           "-DBUILD_SHARED_LIBS=ON", "-DBWTS_BUILD_TESTS=OFF"],
                          stdout=subprocess.DEVNULL)
    subprocess.check_call(["cmake", "--build", build, "--target", "bwts_lib", "-j2"],
                          stdout=subprocess.DEVNULL)
    return os.path.join(build, "libbwts.so")


def text(n, seed=1):
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"etaoinshrdlu") for _ in range(rng.randint(1, 9)))
             for _ in range(5000)]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + rng.choice([b" ", b" ", b"\n", b", "])
    return bytes(out[:n])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("file", nargs="?")
    ap.add_argument("--lib")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--callgrind", action="store_true",
                    help="count instructions instead of timing: each side once under "
                         "valgrind --tool=callgrind, repeatable on a busy machine")
    ap.add_argument("--once", choices=["encode", "decode"], help=argparse.SUPPRESS)
    args = ap.parse_args()

    if args.callgrind:
        return callgrind(args)
    data = open(args.file, "rb").read() if args.file else text(10_000_000)
    n = len(data)
    if n >= 1 << 31:
        sys.exit("python_overhead.py: the C side here calls the int32_t entry points only")
    lib = ctypes.CDLL(args.lib or shared_library())
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    libc.free.argtypes = [ctypes.c_void_p]
    entry = {}
    for name in ("bwts_forward_mt_progress", "bwts_inverse_mt_progress"):
        f = getattr(lib, name)
        f.restype = ctypes.c_int32
        f.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32,
                      ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p]
        entry[name] = f
    lib.bwts_version.restype = ctypes.c_char_p
    assert lib.bwts_version().decode() == bwts.__version__, "another library's version"

    def c_call(name, source):
        def run():
            out = libc.malloc(n)
            work = libc.malloc(4 * n)
            rc = entry[name](source, out, work, n, args.threads, None, None)
            result = ctypes.string_at(out, 16)
            libc.free(work)
            libc.free(out)
            assert rc == 0 and result
        return run

    encoded = data if args.once == "encode" else bwts.encode(data, threads=args.threads)
    if args.once:  # under callgrind: one call of each side
        if args.once == "encode":
            bwts.encode(data, threads=args.threads)
            c_call("bwts_forward_mt_progress", data)()
        else:
            bwts.decode(encoded, threads=args.threads)
            c_call("bwts_inverse_mt_progress", encoded)()
        return
    sides = [
        ("encode", lambda: bwts.encode(data, threads=args.threads),
         c_call("bwts_forward_mt_progress", data)),
        ("decode", lambda: bwts.decode(encoded, threads=args.threads),
         c_call("bwts_inverse_mt_progress", encoded)),
    ]
    print("%d bytes (%s), threads=%d, %d rounds, median seconds" %
          (n, args.file or "generated text", args.threads, args.rounds))
    print("| call | Python | C (ctypes) | Python / C |")
    print("|---|---|---|---|")
    for label, py, c in sides:
        py(), c()  # warm-up: page faults of first use, the library's code
        t_py, t_c = [], []
        for _ in range(args.rounds):
            for f, times in ((py, t_py), (c, t_c)):
                start = time.perf_counter()
                f()
                times.append(time.perf_counter() - start)
        a, b = statistics.median(t_py), statistics.median(t_c)
        print("| %s | %.4f | %.4f | %.3f |" % (label, a, b, a / b))


def callgrind(args):
    """Inclusive instruction counts: the module's function (py_encode, from
    the arguments to the returned bytes) against ctypes' ffi_call of the C
    entry point (with the malloc and free around it)."""
    import re
    import tempfile
    lib = args.lib or shared_library()
    print("%s, threads=%d, instructions (callgrind)" % (args.file or "10 MB generated text",
                                                       args.threads))
    print("| call | Python | C (ctypes) | Python / C |")
    print("|---|---|---|---|")
    for direction in ("encode", "decode"):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "cg.out")
            cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, sys.executable,
                   os.path.abspath(__file__), "--once", direction, "--lib", lib,
                   "--threads", str(args.threads)] + ([args.file] if args.file else [])
            subprocess.check_call(cmd, stderr=subprocess.DEVNULL)
            report = subprocess.run(["callgrind_annotate", "--inclusive=yes", out],
                                    capture_output=True, text=True, check=True).stdout

        def count(pattern):
            m = re.search(r"^\s*([\d,]+) .*" + pattern, report, re.M)
            return int(m.group(1).replace(",", ""))
        py, c = count(r"::py_%s\(" % direction), count(r"\?\?\?:ffi_call ")
        print("| %s | %d | %d | %.4f |" % (direction, py, c, py / c))


if __name__ == "__main__":
    main()

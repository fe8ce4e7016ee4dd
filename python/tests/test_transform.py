"""encode/decode and their _into forms: results, buffers, errors, threads."""
import functools
import mmap
import os
import random
import resource
import signal
import subprocess
import sys
import threading
import time

import pytest

import bwts
from conftest import dna, noise, text

try:
    import numpy
except ImportError:  # the NumPy cases skip, saying how to get it
    numpy = None
needs_numpy = pytest.mark.skipif(
    numpy is None, reason="NumPy is not installed: pip install numpy, or apt-get install "
                          "python3-numpy, which python/tests/run.py finds")


def reference(s):
    """The transform by its definition: Lyndon factors (Duval), every
    rotation of every factor sorted in omega-order, the last byte of each."""
    rotations, i, n = [], 0, len(s)
    while i < n:
        j, k = i + 1, i
        while j < n and s[k] <= s[j]:
            k = i if s[k] < s[j] else k + 1
            j += 1
        while i <= k:
            w = s[i:i + j - k]
            rotations += [w[r:] + w[:r] for r in range(len(w))]
            i += j - k

    def omega(u, v):  # u before v when u^|v| < v^|u|
        a, b = u * len(v), v * len(u)
        return (a > b) - (a < b)
    return bytes(r[-1] for r in sorted(rotations, key=functools.cmp_to_key(omega)))


class TestResults:
    @pytest.mark.parametrize("plain, encoded", [
        (b"", b""), (b"a", b"a"), (b"banana", b"annbaa"), (b"aaaa", b"aaaa"),
        (b"abracadabra", reference(b"abracadabra")), (b"\xff\x00\xff\x00", b"\x00\xff\x00\xff"),
    ])
    def test_worked_examples(self, plain, encoded):
        assert bwts.encode(plain) == encoded
        assert bwts.decode(encoded) == plain

    def test_matches_the_definition_on_short_strings(self):
        rng = random.Random(7)
        for _ in range(300):
            s = bytes(rng.choice(b"ab" if rng.random() < 0.5 else b"abcz")
                      for _ in range(rng.randint(0, 40)))
            assert bwts.encode(s) == reference(s), s

    @pytest.mark.parametrize("make", [text, dna, noise])
    @pytest.mark.parametrize("n", [2, 1000, 300_000])
    def test_round_trip_and_thread_counts(self, make, n):
        data = make(n)
        one = bwts.encode(data, threads=1)
        assert bwts.encode(data, threads=2) == one == bwts.encode(data)
        assert bwts.decode(one, threads=1) == data == bwts.decode(one, threads=2)

    def test_agrees_with_the_program(self, program, tmp_path):
        for name, data in [("text", text(200_000)), ("dna", dna(100_000)),
                           ("noise", noise(50_000)), ("runs", b"ab" * 3000 + b"b" * 5000)]:
            src = tmp_path / name
            src.write_bytes(data)
            subprocess.run([program, "-q", "-e", str(src), str(src) + ".e"], check=True)
            subprocess.run([program, "-q", "-d", str(src), str(src) + ".d"], check=True)
            assert bwts.encode(data) == (tmp_path / (name + ".e")).read_bytes(), name
            assert bwts.decode(data) == (tmp_path / (name + ".d")).read_bytes(), name

    def test_version_is_the_librarys(self, program):
        out = subprocess.run([program, "--version"], capture_output=True, text=True, check=True)
        assert out.stdout.split()[1] == bwts.__version__


def _mmap_of(tmp_path, data, writable):
    path = tmp_path / ("m%d" % random.getrandbits(32))
    path.write_bytes(data)
    with open(path, "r+b" if writable else "rb") as f:
        return mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_WRITE if writable else mmap.ACCESS_READ)


def _numpy_of(dtype):
    return lambda d, t, w: numpy.frombuffer(d, getattr(numpy, dtype)).copy()


# Each buffer type, made from bytes: make(data, tmp_path, writable).
BUFFERS = [pytest.param(name, make, id=name, marks=[needs_numpy] if "numpy" in name else [])
           for name, make in [
    ("bytes", lambda d, t, w: bytes(d)),
    ("bytearray", lambda d, t, w: bytearray(d)),
    ("memoryview", lambda d, t, w: memoryview(bytearray(d) if w else bytes(d))),
    ("memoryview slice", lambda d, t, w: memoryview(bytearray(b"xx" + d + b"yy"))[2:-2]),
    ("mmap", lambda d, t, w: _mmap_of(t, d, w)),
    ("numpy uint8", lambda d, t, w: _numpy_of("uint8")(d, t, w)),
    ("numpy int8", lambda d, t, w: _numpy_of("int8")(d, t, w)),
]]


@pytest.mark.parametrize("name, make", BUFFERS)
class TestBuffers:
    data = text(50_000, seed=9)
    encoded = bwts.encode(data)

    def test_new_result(self, name, make, tmp_path):
        assert bwts.encode(make(self.data, tmp_path, False)) == self.encoded
        assert bwts.decode(make(self.encoded, tmp_path, False)) == self.data

    def test_into_another_buffer(self, name, make, tmp_path):
        if name == "bytes":
            out = bytearray(len(self.data))
        else:
            out = make(bytes(len(self.data)), tmp_path, True)
        assert bwts.encode_into(make(self.data, tmp_path, False), out) is None
        assert bytes(out) == self.encoded
        bwts.decode_into(make(self.encoded, tmp_path, False), out)
        assert bytes(out) == self.data

    def test_in_place(self, name, make, tmp_path):
        if name == "bytes":
            pytest.skip("bytes are read-only")
        buf = make(self.data, tmp_path, True)
        bwts.encode_into(buf, buf, threads=2)
        assert bytes(buf) == self.encoded
        bwts.decode_into(buf, buf, threads=2)
        assert bytes(buf) == self.data


class TestErrors:
    @pytest.mark.parametrize("call, error, message", [
        (lambda: bwts.encode("banana"), TypeError, "bytes-like"),
        (lambda: bwts.decode([1, 2, 3]), TypeError, "bytes-like"),
        (lambda: bwts.encode(memoryview(b"banana")[::2]), ValueError, "C-contiguous"),
        (lambda: bwts.encode(memoryview(b"banana").cast("H")), TypeError, "items of 2 bytes"),
        (lambda: bwts.encode_into(b"abc", bytearray(2)), ValueError, "one length"),
        (lambda: bwts.decode_into(b"abc", b"xyz"), TypeError, "writable"),
        (lambda: bwts.encode(b"abc", threads=-1), ValueError, "threads"),
        (lambda: bwts.encode(b"abc", threads="2"), TypeError, "threads must be an int"),
        (lambda: bwts.encode(b"abc", 2), TypeError, "positional"),
        (lambda: bwts.decode(b"abc", progress=3), TypeError, "callable"),
    ])
    def test_argument_errors(self, call, error, message):
        with pytest.raises(error, match=message):
            call()

    @needs_numpy
    @pytest.mark.parametrize("array, error", [
        (lambda: numpy.zeros(8, numpy.int32), TypeError),
        (lambda: numpy.zeros((4, 4), numpy.uint8)[:, 1], ValueError),
        (lambda: numpy.zeros((4, 4), numpy.uint8).T, ValueError),
    ])
    def test_numpy_refusals(self, array, error):
        with pytest.raises(error):
            bwts.encode(array())

    def test_decode_into_refuses_partly_overlapping_buffers(self):
        buf = bytearray(bwts.encode(text(1000)) + b"....")
        with pytest.raises(ValueError, match="overlap"):
            bwts.decode_into(memoryview(buf)[:1000], memoryview(buf)[4:])
        # The forward takes any overlap.
        view = memoryview(buf)
        source = bytes(view[:1000])
        bwts.encode_into(view[:1000], view[4:])
        assert bytes(view[4:]) == bwts.encode(source)

    def test_buffers_are_released_on_every_path(self):
        data, out = bytearray(b"banana"), bytearray(5)
        for call in (lambda: bwts.encode_into(data, out), lambda: bwts.decode_into(data, data[:2]),
                     lambda: bwts.encode(data, threads=-1)):
            with pytest.raises((ValueError, TypeError)):
                call()
        bwts.encode_into(data, data)
        data += b"!"  # a buffer still exported would refuse the resize
        out += b"!"
        assert data == b"annbaa!"

    def test_nothing_leaks_on_any_path(self):
        import tracemalloc

        def stop(phase, fraction):
            raise RuntimeError(phase)
        data, out = text(100_000), bytearray(100_000)
        calls = [lambda: bwts.encode(data), lambda: bwts.decode(data, threads=2),
                 lambda: bwts.encode_into(data, out), lambda: bwts.decode_into(out, out),
                 lambda: bwts.encode_collection([data, b"ab", b""], terminator=0),
                 lambda: bwts.decode_collection(data, [99_998, 2], [0, 5]),
                 lambda: bwts.encode_into(data, bytearray(5)),
                 lambda: bwts.decode_collection(data, [99_998, 1], [0, 5]),
                 lambda: bwts.encode_collection([b"x\0"], terminator=0),
                 lambda: bwts.encode(data[:5000] * 500, progress=stop)]

        def run_all():
            for call in calls:
                try:
                    call()
                except (ValueError, RuntimeError):
                    pass
        run_all()
        refs = sys.getrefcount(stop), sys.getrefcount(data)
        tracemalloc.start()
        try:
            before = tracemalloc.get_traced_memory()[0]
            for _ in range(3):
                run_all()
            grown = tracemalloc.get_traced_memory()[0] - before
        finally:
            tracemalloc.stop()
        assert grown < 10_000, grown
        assert (sys.getrefcount(stop), sys.getrefcount(data)) == refs

    def test_memory_error_when_work_memory_cannot_be_had(self):
        # A child with its address space capped: room for the input and the
        # result, not for the work array of 4 bytes a byte.
        child = """
import resource, sys, bwts
data = bytes(range(256)) * (1 << 18)  # 64 MiB
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
used = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (160 << 20), hard))
for f in (bwts.encode, bwts.decode):
    try:
        f(data, threads=1)
        sys.exit('no MemoryError from ' + f.__name__)
    except MemoryError:
        pass
assert bwts.encode(b'banana') == b'annbaa'
print('ok')
"""
        out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True)
        assert out.returncode == 0 and out.stdout == "ok\n", out.stderr


@pytest.fixture(scope="module")
def big():
    """Long enough to be reported on, and interrupted, a few times."""
    return text(6 << 20, seed=11)


class TestProgressAndThreads:

    def test_reports_phases_and_fractions_a_few_times_a_second(self, big):
        calls = []
        start = time.monotonic()
        encoded = bwts.encode(big, progress=lambda *a: calls.append((time.monotonic(), a)))
        seconds = time.monotonic() - start
        assert encoded == bwts.encode(big, threads=1)
        assert calls and calls[0][1] == ("factorising", 0.0), calls
        assert len(calls) <= 4 * seconds + 1, (calls, seconds)
        fractions = [a[1] for _, a in calls]
        assert all(a[0] in ("factorising", "sorting", "emitting") for _, a in calls)
        assert fractions == sorted(fractions) and 0 <= fractions[0] and fractions[-1] <= 1

    def test_an_exception_in_progress_fails_the_call(self, big):
        class Stop(Exception):
            pass

        def stop(phase, fraction):
            raise Stop(phase)
        for call in (lambda: bwts.encode(big, progress=stop),
                     lambda: bwts.encode_into(big, bytearray(len(big)), progress=stop),
                     lambda: bwts.encode_collection([big], progress=stop)):
            with pytest.raises(Stop):
                call()
        assert bwts.encode(b"banana") == b"annbaa"

    def test_an_exception_in_progress_stops_the_transform_early(self, big):
        # Raised at the first report, the call stops there: the whole encode
        # is never run, and an input encoded in place is left as it was.
        class Stop(Exception):
            pass
        reports = []

        def stop(phase, fraction):
            reports.append(phase)
            raise Stop()
        data = bytearray(big)
        with pytest.raises(Stop):
            bwts.encode_into(data, data, threads=1, progress=stop)
        assert reports == ["factorising"]
        assert data == big

    def test_ctrl_c_is_honoured(self, big):
        if threading.current_thread() is not threading.main_thread():
            pytest.skip("signals reach the main thread only")
        timer = threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT))
        in_call, longer = False, big * 3
        try:
            timer.start()
            try:
                bwts.encode(longer)
            except KeyboardInterrupt:
                in_call = True
            timer.join()
            time.sleep(0.2)  # where a signal the call missed is delivered
        except KeyboardInterrupt:
            pass
        assert in_call, "Ctrl-C was not honoured within the call"

    def test_the_gil_is_released_during_a_transform(self, big):
        # Another thread counts while this one sleeps, then while it encodes:
        # held through the call, the GIL would leave it a few switch intervals.
        state = {"inside": False, "count": 0, "done": False}

        def counter():
            while not state["done"]:
                if state["inside"]:
                    state["count"] += 1

        def counted(f):
            state["count"] = 0
            state["inside"] = True
            start = time.monotonic()
            f()
            state["inside"] = False
            return state["count"] / (time.monotonic() - start)
        thread = threading.Thread(target=counter)
        thread.start()
        try:
            sleeping = counted(lambda: time.sleep(0.3))
            encoding = counted(lambda: bwts.encode(big, threads=1))
        finally:
            state["done"] = True
            thread.join()
        assert encoding > 0.05 * sleeping, (encoding, sleeping)

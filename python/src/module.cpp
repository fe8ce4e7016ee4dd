// The bwts Python module: the library's transforms over any object with the
// buffer protocol, written in the plain CPython API.
//
// Each transform runs with the GIL released. The library reports progress on
// the calling thread; the report takes the GIL back at most a few times a
// second to check for signals (Ctrl-C) and to call the caller's progress=.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "bwts.h"
#include "format/collection.h"

namespace {

// --- buffers -----------------------------------------------------------------

// A buffer view released on every path.
struct view {
  Py_buffer b{};
  // Set only once PyObject_GetBuffer has succeeded, so the destructor never releases a buffer that
  // was never obtained; get_bytes may then fail at any later check and the view still lets go of
  // the export.
  bool held = false;
  ~view() {
    if (held) PyBuffer_Release(&b);
  }
  const uint8_t *data() const { return static_cast<const uint8_t *>(b.buf); }
  uint8_t *wdata() const { return static_cast<uint8_t *>(b.buf); }
  // Narrows Py_ssize_t to the library's int64_t length; with itemsize 1, as get_bytes demands,
  // this is both the byte count and the item count.
  int64_t size() const { return (int64_t)b.len; }
};

// Takes a C-contiguous buffer of one-byte items; false with TypeError or
// ValueError set, naming `what`.
bool get_bytes(PyObject *obj, view *v, const char *what, bool writable) {
  if (!PyObject_CheckBuffer(obj)) {
    PyErr_Format(PyExc_TypeError,
                 "%s must be a bytes-like object (bytes, bytearray, memoryview, mmap or a "
                 "NumPy uint8 array), not %.100s",
                 what, Py_TYPE(obj)->tp_name);
    return false;
  }
  // PyBUF_RECORDS_RO asks for strides and format, so the itemsize and contiguity checks below see
  // the real layout; the read-only request lets bytes objects through, and writability is checked
  // by hand further down.
  if (PyObject_GetBuffer(obj, &v->b, PyBUF_RECORDS_RO) < 0) return false;
  v->held = true;
  // A NumPy int32 array has itemsize 4 and is refused here, although its memory is contiguous
  // bytes.
  if (v->b.itemsize != 1) {
    PyErr_Format(PyExc_TypeError, "%s must hold bytes (items of 1 byte), not items of %zd bytes",
                 what, v->b.itemsize);
    return false;
  }
  // A memoryview sliced with a step of 2 fails here, since its strides skip bytes.
  if (!PyBuffer_IsContiguous(&v->b, 'C')) {
    PyErr_Format(PyExc_ValueError, "%s must be C-contiguous", what);
    return false;
  }
  if (writable && v->b.readonly) {
    PyErr_Format(PyExc_TypeError, "%s must be a writable buffer, and %.100s is read-only", what,
                 Py_TYPE(obj)->tp_name);
    return false;
  }
  return true;
}

// Absent threads= means 0 (one per core). True and False pass PyLong_Check as ints and become 1
// and 0.
bool get_threads(PyObject *obj, int32_t *threads) {
  if (!obj) return *threads = 0, true;
  if (!PyLong_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "threads must be an int, not %.100s", Py_TYPE(obj)->tp_name);
    return false;
  }
  const long t = PyLong_AsLong(obj);
  // An int too big for long raises OverflowError in PyLong_AsLong; it is cleared so that 2**70
  // gets the same ValueError as 2000 or -1.
  if (t == -1 && PyErr_Occurred()) PyErr_Clear();
  else if (t >= 0 && t <= 1024) return *threads = (int32_t)t, true;
  PyErr_SetString(PyExc_ValueError, "threads must be from 0 (one per core) to 1024");
  return false;
}

bool get_progress(PyObject *obj, PyObject **progress) {
  // The callable is kept borrowed, as call_state::progress is; the call's arguments hold it for as
  // long as the transform runs.
  if (obj == nullptr || obj == Py_None) return *progress = nullptr, true;
  if (!PyCallable_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "progress must be callable or None, not %.100s",
                 Py_TYPE(obj)->tp_name);
    return false;
  }
  *progress = obj;
  return true;
}

// --- progress and cancellation --------------------------------------------------

double seconds_now() {
  timespec t;
  // A monotonic clock, so a change of the wall clock neither stalls the reports nor fires a burst
  // of them.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// How often a long call takes the GIL back: to check for signals (Ctrl-C),
// and to call progress= (at once the first time, to show the start).
const double kSignalInterval = 0.05, kProgressInterval = 0.25;

// What one call shares with its progress reports. Lives on the calling
// thread's stack; the reports come on that thread, with the GIL released.
struct call_state {
  PyObject *progress = nullptr;  // borrowed; may be null
  // Filled by release and consumed by acquire; the two must alternate, starting with release, or
  // PyEval_RestoreThread gets a stale or null state.
  PyThreadState *saved = nullptr;
  int64_t n = 0;                 // the whole input's length
  // Remembered from the last SORT or SORT_UP report, because SORT_SCAN reports are read against it
  // and their own level argument is not used.
  int32_t level = 0;             // of the sorting level being scanned
  bool inverse = false;
  bool failed = false;  // an exception is pending: nothing more is reported
  bool reported = false;  // progress was called once
  // fraction only rises through std::max, so the callable never sees progress go backwards; the
  // two deadlines are clock readings from seconds_now.
  double fraction = 0, next_signal = 0, next_progress = 0;

  void release() { saved = PyEval_SaveThread(); }
  void acquire() { PyEval_RestoreThread(saved); }

  // Returns nonzero once the call should stop: a signal handler or the
  // progress callable raised.
  int report(int32_t phase, int32_t lvl, int64_t length) {
    // Once failed, return at once without the GIL, so the pending exception is not replaced by
    // another signal check or callback while the library unwinds.
    if (failed) return 1;
    const char *name = nullptr;
    switch (phase) {
      case BWTS_PHASE_FACTOR: name = "factorising"; break;
      case BWTS_PHASE_SORT:
      case BWTS_PHASE_SORT_UP:
        level = lvl;
        name = "sorting";
        break;
      case BWTS_PHASE_SORT_SCAN:
        name = "sorting";
        // Level 0 holds most of the work, down and back up: its scans stand
        // for the whole sort.
        if (level == 0 && n > 0) fraction = std::max(fraction, 0.95 * (double)length / (double)n);
        break;
      // Emitting starts at 0.95 at least, where the level-0 scans end.
      case BWTS_PHASE_EMIT: name = "emitting", fraction = std::max(fraction, 0.95); break;
      case BWTS_PHASE_INVERSE: name = "decoding"; break;
      case BWTS_PHASE_WALK:
        name = "decoding";
        // The inverse walk maps straight onto the fraction: 250 of 1000 bytes walked gives 0.25.
        if (n > 0) fraction = std::max(fraction, (double)length / (double)n);
        break;
      // A phase not named above is labelled by direction and leaves the fraction unchanged.
      default: name = inverse ? "decoding" : "sorting"; break;
    }
    const double now = seconds_now();
    // The first report calls progress= at once, whatever the clock, to show the start; later ones
    // only once next_progress has passed.
    const bool call = progress && (!reported || now >= next_progress);
    // The common path: neither deadline reached, so the report costs one clock reading and never
    // touches the GIL.
    if (!call && now < next_signal) return 0;
    acquire();
    // PyErr_CheckSignals runs any Python-level signal handlers; Ctrl-C's default handler raises
    // KeyboardInterrupt, which stays set for check_status to pass on.
    if (PyErr_CheckSignals() < 0) {
      failed = true;
    } else if (call) {
      reported = true;
      next_progress = now + kProgressInterval;
      // progress(name, fraction): "sd" builds a str and a float, with the fraction capped at 1.0;
      // the callable's return value is dropped.
      PyObject *r = PyObject_CallFunction(progress, "sd", name, std::min(fraction, 1.0));
      if (r) Py_DECREF(r);
      else failed = true;
    }
    // The clock is read again after the callable, so a slow callable's own time does not eat into
    // the next signal interval.
    next_signal = seconds_now() + kSignalInterval;
    // The GIL goes back out before returning to the library, which runs without it.
    release();
    return failed ? 1 : 0;
  }
};

// The library's one callback type: nonzero cancels the call, which returns
// BWTS_ERROR_CANCELLED after releasing what it holds.
int report(void *user, int32_t phase, int32_t level, int64_t length) {
  // user is the call_state that params_for stored, on the stack of the thread now reporting.
  return static_cast<call_state *>(user)->report(phase, level, length);
}

// The call_state must outlive the library call that receives these parameters; each caller keeps
// it on its own stack around that call.
bwts_params params_for(int32_t threads, call_state *s) {
  bwts_params p = BWTS_PARAMS_INIT;
  p.threads = threads;
  p.progress = report;
  p.user = s;
  return p;
}

// --- the library calls, all in one place -----------------------------------------

// Called with the GIL released. Allocates the work array the width needs:
// int32_t below 2^31 bytes, uint32_t below 2^32, int64_t beyond, as the
// program chooses.
int64_t run_plain(bool inverse, const uint8_t *in, uint8_t *out, int64_t n, int32_t threads,
                  call_state *s) {
  const bwts_params p = params_for(threads, s);
  int64_t rc;
  // The width follows n: 1,000,000 bytes take the int32_t form, 3,000,000,000 the uint32_t form,
  // 5,000,000,000 the int64_t form.
  if (n < ((int64_t)1 << 31)) {
    // At least one slot is asked for, so even n = 0 gets a work pointer.
    auto *w = static_cast<int32_t *>(PyMem_RawMalloc(sizeof(int32_t) * (size_t)(n ? n : 1)));
    // A failed allocation becomes BWTS_ERROR_MEMORY, which check_status turns into MemoryError.
    if (!w) return BWTS_ERROR_MEMORY;
    rc = inverse ? bwts_inverse_ex(in, out, w, (int32_t)n, &p)
                 : bwts_forward_ex(in, out, w, (int32_t)n, &p);
    // The work array lives only for this call; rc is kept and returned after the free.
    PyMem_RawFree(w);
  } else if (n <= (int64_t)UINT32_MAX) {
    auto *w = static_cast<uint32_t *>(PyMem_RawMalloc(sizeof(uint32_t) * (size_t)n));
    if (!w) return BWTS_ERROR_MEMORY;
    rc = inverse ? bwts_inverse_u32_ex(in, out, w, n, &p) : bwts_forward_u32_ex(in, out, w, n, &p);
    PyMem_RawFree(w);
  } else {
    // Refuses a length whose byte count in int64_t slots would not fit in size_t, before the
    // multiplication can wrap.
    if ((uint64_t)n > SIZE_MAX / sizeof(int64_t)) return BWTS_ERROR_MEMORY;
    auto *w = static_cast<int64_t *>(PyMem_RawMalloc(sizeof(int64_t) * (size_t)n));
    if (!w) return BWTS_ERROR_MEMORY;
    rc = inverse ? bwts_inverse64_ex(in, out, w, n, &p) : bwts_forward64_ex(in, out, w, n, &p);
    PyMem_RawFree(w);
  }
  return rc;
}

// The collection forms, by the same widths. lengths and rows are int64_t, as
// the wider forms take them; narrowed copies for the int32_t form.
int64_t run_collection(bool inverse, const uint8_t *in, uint8_t *out, int64_t n,
                       const int64_t *lengths, int64_t *rows, int64_t count, int32_t threads,
                       call_state *s) {
  const bwts_params p = params_for(threads, s);
  // At least one slot, as in run_plain.
  const size_t slots = (size_t)(n ? n : 1);
  int64_t rc;
  // The int32_t form only when both n and count fit; many empty strings with a short total go to
  // the uint32_t form.
  if (n < ((int64_t)1 << 31) && count < ((int64_t)1 << 31)) {
    auto *w = static_cast<int32_t *>(PyMem_RawMalloc(sizeof(int32_t) * slots));
    // count + 1 so that an empty collection still gets non-null arrays.
    auto *l32 = static_cast<int32_t *>(PyMem_RawMalloc(sizeof(int32_t) * (size_t)(count + 1)));
    auto *r32 = static_cast<int32_t *>(PyMem_RawMalloc(sizeof(int32_t) * (size_t)(count + 1)));
    // Any of the three allocations failing gives BWTS_ERROR_MEMORY; all three are freed on either
    // path, PyMem_RawFree doing nothing for null.
    if (w && l32 && r32) {
      // Each length is at most n, below 2^31 here, so narrowing keeps every value. Rows are copied
      // in for the inverse, which reads them; the forward overwrites them.
      for (int64_t i = 0; i < count; ++i) {
        l32[i] = (int32_t)lengths[i];
        r32[i] = (int32_t)rows[i];
      }
      rc = inverse ? bwts_collection_inverse_ex(in, l32, r32, (int32_t)count, out, w, &p)
                   : bwts_collection_forward_ex(in, l32, (int32_t)count, out, r32, w, &p);
      // Rows widened back into the caller's array: the forward's output; for the inverse the same
      // values it was given.
      for (int64_t i = 0; i < count; ++i) rows[i] = r32[i];
    } else {
      rc = BWTS_ERROR_MEMORY;
    }
    PyMem_RawFree(w);
    PyMem_RawFree(l32);
    PyMem_RawFree(r32);
  } else if (n <= (int64_t)UINT32_MAX) {
    auto *w = static_cast<uint32_t *>(PyMem_RawMalloc(sizeof(uint32_t) * slots));
    if (!w) return BWTS_ERROR_MEMORY;
    // The wider forms take the caller's int64_t arrays as they are, with no copies.
    rc = inverse ? bwts_collection_inverse_u32_ex(in, lengths, rows, count, out, w, &p)
                 : bwts_collection_forward_u32_ex(in, lengths, count, out, rows, w, &p);
    PyMem_RawFree(w);
  } else {
    if ((uint64_t)n > SIZE_MAX / sizeof(int64_t)) return BWTS_ERROR_MEMORY;
    auto *w = static_cast<int64_t *>(PyMem_RawMalloc(sizeof(int64_t) * slots));
    if (!w) return BWTS_ERROR_MEMORY;
    rc = inverse ? bwts_collection_inverse64_ex(in, lengths, rows, count, out, w, &p)
                 : bwts_collection_forward64_ex(in, lengths, count, out, rows, w, &p);
    PyMem_RawFree(w);
  }
  return rc;
}

// After a call: false with the exception set when it failed or was cancelled.
bool check_status(int64_t rc, const call_state &s) {
  // A pending exception from a signal handler or progress= outranks rc, which is then the
  // library's cancellation status and would otherwise be reported as a refusal.
  if (s.failed) return false;  // the progress callable's or a signal's exception
  if (rc == BWTS_OK) return true;
  // Any status other than OK or memory reaches Python as ValueError carrying its number.
  if (rc == BWTS_ERROR_MEMORY) PyErr_NoMemory();
  else PyErr_Format(PyExc_ValueError, "the library refused the arguments (status %lld)",
                    (long long)rc);
  return false;
}

// One plain transform from in to out (n bytes each), GIL released inside.
bool transform(bool inverse, const uint8_t *in, uint8_t *out, int64_t n, int32_t threads,
               PyObject *progress) {
  call_state s;
  s.progress = progress;
  s.n = n;
  s.inverse = inverse;
  // While the GIL is out, in and out stay valid because the caller's views keep the buffers
  // exported; a bytearray cannot be resized meanwhile, as CPython refuses that with BufferError
  // while exports exist.
  s.release();
  const int64_t rc = run_plain(inverse, in, out, n, threads, &s);
  s.acquire();
  return check_status(rc, s);
}

// --- encode / decode --------------------------------------------------------------

PyObject *plain(bool inverse, PyObject *args, PyObject *kwargs) {
  // The "$" in the format below makes threads and progress keyword-only, after the one positional
  // data.
  static const char *kw[] = {"data", "threads", "progress", nullptr};
  PyObject *data, *threads_obj = nullptr, *progress_obj = nullptr;
  // The name after ":" is the function name that argument errors quote.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, inverse ? "O|$OO:decode" : "O|$OO:encode",
                                   const_cast<char **>(kw), &data, &threads_obj, &progress_obj))
    return nullptr;
  int32_t threads;
  PyObject *progress;
  view in;
  if (!get_threads(threads_obj, &threads) || !get_progress(progress_obj, &progress) ||
      !get_bytes(data, &in, "data", false))
    return nullptr;
  // A bytes object of the input's length, left uninitialised for the transform to fill.
  PyObject *out = PyBytes_FromStringAndSize(nullptr, in.b.len);
  if (!out) return nullptr;
  // Empty input skips the library and returns b''.
  if (in.size() > 0 &&
      !transform(inverse, in.data(), reinterpret_cast<uint8_t *>(PyBytes_AS_STRING(out)),
                 in.size(), threads, progress)) {
    Py_DECREF(out);
    return nullptr;
  }
  return out;
}

// The same as plain but into a caller's buffer; both views are released when the function returns,
// on every path.
PyObject *plain_into(bool inverse, PyObject *args, PyObject *kwargs) {
  static const char *kw[] = {"data", "out", "threads", "progress", nullptr};
  PyObject *data, *out_obj, *threads_obj = nullptr, *progress_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs,
                                   inverse ? "OO|$OO:decode_into" : "OO|$OO:encode_into",
                                   const_cast<char **>(kw), &data, &out_obj, &threads_obj,
                                   &progress_obj))
    return nullptr;
  int32_t threads;
  PyObject *progress;
  view in, out;
  if (!get_threads(threads_obj, &threads) || !get_progress(progress_obj, &progress) ||
      !get_bytes(data, &in, "data", false) || !get_bytes(out_obj, &out, "out", true))
    return nullptr;
  // Only equal lengths are taken: the transform writes exactly as many bytes as it reads.
  if (in.size() != out.size()) {
    PyErr_Format(PyExc_ValueError, "out has %zd bytes, data %zd: they must be of one length",
                 out.b.len, in.b.len);
    return nullptr;
  }
  // The forward takes any overlap; the inverse only the same buffer.
  if (inverse && in.data() != out.data() && in.data() < out.data() + out.size() &&
      out.data() < in.data() + in.size()) {
    PyErr_SetString(PyExc_ValueError,
                    "data and out overlap: decode_into takes the same buffer for both, or two "
                    "that do not overlap");
    return nullptr;
  }
  // Empty input does nothing and returns None, as does a finished transform.
  if (in.size() > 0 && !transform(inverse, in.data(), out.wdata(), in.size(), threads, progress))
    return nullptr;
  Py_RETURN_NONE;
}

// The module argument is unused; each entry point fixes the direction and passes the arguments on.
PyObject *py_encode(PyObject *, PyObject *args, PyObject *kwargs) {
  return plain(false, args, kwargs);
}
PyObject *py_decode(PyObject *, PyObject *args, PyObject *kwargs) {
  return plain(true, args, kwargs);
}
PyObject *py_encode_into(PyObject *, PyObject *args, PyObject *kwargs) {
  return plain_into(false, args, kwargs);
}
PyObject *py_decode_into(PyObject *, PyObject *args, PyObject *kwargs) {
  return plain_into(true, args, kwargs);
}

// --- collections -------------------------------------------------------------------

// terminator=: None, an int from 0 to 255 or a bytes-like of one byte; -1 for none.
bool get_terminator(PyObject *obj, int *terminator) {
  *terminator = -1;
  // Absent or None means no terminator, kept as -1.
  if (obj == nullptr || obj == Py_None) return true;
  if (PyLong_Check(obj)) {
    const long t = PyLong_AsLong(obj);
    // 36 is taken; 300 and -1 fall through to the ValueError below.
    if (t >= 0 && t <= 255) return *terminator = (int)t, true;
    // Clears the OverflowError of an int too big for long, so it too gets the ValueError; an
    // in-range but wrong value has nothing to clear.
    PyErr_Clear();
  } else if (PyObject_CheckBuffer(obj)) {
    view v;
    // get_bytes's own errors, such as a non-contiguous buffer, are passed on as they are; the view
    // is released at the end of this block.
    if (!get_bytes(obj, &v, "terminator", false)) return false;
    // b'$' gives 36; b'' and b'ab' fall through to the ValueError below.
    if (v.size() == 1) return *terminator = v.data()[0], true;
  } else {
    PyErr_Format(PyExc_TypeError, "terminator must be None, an int or one byte, not %.100s",
                 Py_TYPE(obj)->tp_name);
    return false;
  }
  PyErr_SetString(PyExc_ValueError, "terminator must be one byte: an int from 0 to 255 or b'x'");
  return false;
}

// A sequence of non-negative ints as int64_t; false with the exception set.
bool get_ints(PyObject *obj, const char *what, std::vector<int64_t> *out) {
  // PySequence_Fast takes any iterable and returns a list or tuple; its own error is replaced by
  // one that names the argument.
  PyObject *seq = PySequence_Fast(obj, "");
  if (!seq) {
    PyErr_Format(PyExc_TypeError, "%s must be a sequence of ints, not %.100s", what,
                 Py_TYPE(obj)->tp_name);
    return false;
  }
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(seq);
  try {
    // resize can throw std::bad_alloc for a huge count, and the exception must not cross into
    // Python.
    out->resize((size_t)count);
  } catch (const std::bad_alloc &) {
    Py_DECREF(seq);
    PyErr_NoMemory();
    return false;
  }
  bool ok = true;
  // Stops at the first bad item, with its index in the message.
  for (Py_ssize_t i = 0; i < count && ok; ++i) {
    PyObject *x = PySequence_Fast_GET_ITEM(seq, i);
    if (!PyLong_Check(x)) {
      PyErr_Format(PyExc_TypeError, "%s[%zd] must be an int, not %.100s", what, i,
                   Py_TYPE(x)->tp_name);
      ok = false;
      break;
    }
    const long long v = PyLong_AsLongLong(x);
    // -1 with an error set means the int overflows long long; negatives are refused as well, so -3
    // and 2**70 both give "lengths[i] is out of range".
    if ((v == -1 && PyErr_Occurred()) || v < 0) {
      PyErr_Clear();
      PyErr_Format(PyExc_ValueError, "%s[%zd] is out of range", what, i);
      ok = false;
      break;
    }
    (*out)[(size_t)i] = v;
  }
  // The fast sequence is released on every path out of the loop.
  Py_DECREF(seq);
  return ok;
}

// PyList_SET_ITEM takes over each new int; on failure the list is dropped together with the items
// already set.
PyObject *int_list(const std::vector<int64_t> &v) {
  PyObject *list = PyList_New((Py_ssize_t)v.size());
  if (!list) return nullptr;
  for (size_t i = 0; i < v.size(); ++i) {
    PyObject *x = PyLong_FromLongLong(v[i]);
    if (!x) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, (Py_ssize_t)i, x);
  }
  return list;
}

PyObject *py_encode_collection(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *kw[] = {"strings", "threads", "terminator", "progress", nullptr};
  PyObject *strings, *threads_obj = nullptr, *term_obj = nullptr, *progress_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OOO:encode_collection",
                                   const_cast<char **>(kw), &strings, &threads_obj, &term_obj,
                                   &progress_obj))
    return nullptr;
  int32_t threads;
  int terminator;
  PyObject *progress;
  if (!get_threads(threads_obj, &threads) || !get_terminator(term_obj, &terminator) ||
      !get_progress(progress_obj, &progress))
    return nullptr;
  // A bytes object is itself iterable, of ints; without this check those ints would reach
  // get_bytes and fail with a message about ints rather than about the argument.
  if (PyObject_CheckBuffer(strings)) {
    PyErr_SetString(PyExc_TypeError,
                    "strings must be an iterable of bytes-like objects, not one bytes-like object");
    return nullptr;
  }
  // Any iterable is materialised once, so both passes below see the same objects, even for a
  // generator.
  PyObject *seq = PySequence_Fast(strings, "strings must be an iterable of bytes-like objects");
  if (!seq) return nullptr;
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(seq);
  // With a terminator, each string takes one byte more in the transform.
  const int64_t extra = terminator >= 0 ? 1 : 0;
  std::vector<int64_t> lengths, rows;
  try {
    lengths.resize((size_t)count);
    rows.resize((size_t)count);
  } catch (const std::bad_alloc &) {
    Py_DECREF(seq);
    return PyErr_NoMemory();
  }
  // Lengths first, then the bytes straight into the result, which the
  // transform then rewrites in place.
  int64_t n = 0;
  // First pass, lengths only: [b'ab', b''] with terminator 0 gives lengths [3, 1] and n = 4.
  for (Py_ssize_t i = 0; i < count; ++i) {
    view v;
    char what[48];
    // "strings[" with up to 19 digits and "]" fits in the 48 bytes.
    snprintf(what, sizeof what, "strings[%zd]", i);
    if (!get_bytes(PySequence_Fast_GET_ITEM(seq, i), &v, what, false)) {
      Py_DECREF(seq);
      return nullptr;
    }
    // Refused because a terminator inside a string would be cut there by decode_collection; an
    // empty string passes, memchr reading no bytes.
    if (terminator >= 0 && memchr(v.data(), terminator, (size_t)v.size())) {
      PyErr_Format(PyExc_ValueError, "strings[%zd] contains the terminator byte 0x%02x", i,
                   terminator);
      Py_DECREF(seq);
      return nullptr;
    }
    lengths[(size_t)i] = v.size() + extra;
    n += v.size() + extra;
  }
  // Allocated once the total is known, then filled in place.
  PyObject *out = PyBytes_FromStringAndSize(nullptr, (Py_ssize_t)n);
  if (!out) {
    Py_DECREF(seq);
    return nullptr;
  }
  auto *u = reinterpret_cast<uint8_t *>(PyBytes_AS_STRING(out));
  int64_t at = 0;
  for (Py_ssize_t i = 0; i < count; ++i) {
    view v;
    // The same objects as above, and the GIL held between: lengths stand,
    // but a changed object is refused rather than overrun.
    if (!get_bytes(PySequence_Fast_GET_ITEM(seq, i), &v, "strings item", false) ||
        v.size() + extra != lengths[(size_t)i]) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "strings changed while read");
      Py_DECREF(seq);
      Py_DECREF(out);
      return nullptr;
    }
    memcpy(u + at, v.data(), (size_t)v.size());
    at += v.size();
    // The terminator follows each string's bytes: [b'ab', b''] with terminator 0 gives 'a', 'b',
    // 0, 0.
    if (extra) u[at++] = (uint8_t)terminator;
  }
  // The strings are no longer needed: their bytes are all copied into out.
  Py_DECREF(seq);

  // n = 0 (no strings, or only empty ones and no terminator) skips the library; rows stay 0 from
  // the resize, as the docstring gives for an empty string.
  if (n > 0) {
    call_state s;
    s.progress = progress;
    s.n = n;
    s.release();
    // Input and output are the same bytes object, which the transform rewrites in place.
    const int64_t rc =
        run_collection(false, u, u, n, lengths.data(), rows.data(), count, threads, &s);
    s.acquire();
    if (!check_status(rc, s)) {
      Py_DECREF(out);
      return nullptr;
    }
  }
  PyObject *row_list = int_list(rows);
  if (!row_list) {
    Py_DECREF(out);
    return nullptr;
  }
  // "N" hands out and row_list to the tuple without adding references.
  return Py_BuildValue("(NN)", out, row_list);
}

PyObject *py_decode_collection(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *kw[] = {"data",       "lengths",  "rows", "threads",
                             "terminator", "progress", nullptr};
  PyObject *data, *lengths_obj, *rows_obj, *threads_obj = nullptr, *term_obj = nullptr,
                                           *progress_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|$OOO:decode_collection",
                                   const_cast<char **>(kw), &data, &lengths_obj, &rows_obj,
                                   &threads_obj, &term_obj, &progress_obj))
    return nullptr;
  int32_t threads;
  int terminator;
  PyObject *progress;
  view in;
  std::vector<int64_t> lengths, rows;
  // Checks run in this order and stop at the first failure; the views and vectors already filled
  // are released as the function returns.
  if (!get_threads(threads_obj, &threads) || !get_terminator(term_obj, &terminator) ||
      !get_progress(progress_obj, &progress) || !get_bytes(data, &in, "data", false) ||
      !get_ints(lengths_obj, "lengths", &lengths) || !get_ints(rows_obj, "rows", &rows))
    return nullptr;
  if (lengths.size() != rows.size()) {
    PyErr_Format(PyExc_ValueError, "%zu lengths but %zu rows: one of each per string",
                 lengths.size(), rows.size());
    return nullptr;
  }
  const int64_t n = in.size(), extra = terminator >= 0 ? 1 : 0;
  uint64_t sum = 0;
  // Lengths gain the terminator in place, so the library and the cutting loop below both see
  // terminated lengths. The sum is unsigned and stops once past n, so it cannot wrap: [2, 0] with
  // a terminator becomes [3, 1], sum 4, for 4 bytes of data.
  for (int64_t &len : lengths) {
    len += extra;
    sum += (uint64_t)len;
    if (sum > (uint64_t)n) break;
  }
  if (sum != (uint64_t)n) {
    PyErr_Format(PyExc_ValueError,
                 extra ? "the lengths, with a terminator each, do not add up to the %zd bytes "
                         "of data"
                       : "the lengths do not add up to the %zd bytes of data",
                 in.b.len);
    return nullptr;
  }
  // Only strings of nonzero length have their row checked; with a terminator every length is at
  // least 1, so every row is checked. With n = 4, a row of 4 is refused.
  for (size_t i = 0; i < rows.size(); ++i)
    if (lengths[i] > 0 && rows[i] >= n) {
      PyErr_Format(PyExc_ValueError, "rows[%zu] is %lld, past the %lld rows of data", i,
                   (long long)rows[i], (long long)n);
      return nullptr;
    }
  // Decoded into one buffer, then cut: lists of many small strings cost
  // their objects whichever way they are made.
  std::vector<uint8_t> out;
  // A plain vector for the decoded bytes; each string is copied out of it below into its own bytes
  // object.
  try {
    out.resize((size_t)n);
  } catch (const std::bad_alloc &) {
    return PyErr_NoMemory();
  }
  // n = 0 skips the library: every length is then 0 and the list holds empty strings.
  if (n > 0) {
    call_state s;
    s.progress = progress;
    s.n = n;
    // inverse makes unnamed phases report as "decoding".
    s.inverse = true;
    s.release();
    const int64_t rc = run_collection(true, in.data(), out.data(), n, lengths.data(),
                                      rows.data(), (int64_t)lengths.size(), threads, &s);
    s.acquire();
    if (!check_status(rc, s)) return nullptr;
  }
  PyObject *list = PyList_New((Py_ssize_t)lengths.size());
  if (!list) return nullptr;
  int64_t at = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    // The string's own length; its terminator, if any, is the byte right after it.
    const int64_t len = lengths[i] - extra;
    // With lengths [3, 1] the terminator must be at out[2] and at out[3]; a wrong byte means the
    // arguments don't belong together, and the list built so far is dropped.
    if (extra && out[(size_t)(at + len)] != (uint8_t)terminator) {
      Py_DECREF(list);
      PyErr_Format(PyExc_ValueError,
                   "string %zu does not end with the terminator: data, lengths and rows are "
                   "not one encode_collection's with this terminator",
                   i);
      return nullptr;
    }
    PyObject *s = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(out.data() + at),
                                            (Py_ssize_t)len);
    if (!s) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, (Py_ssize_t)i, s);
    // Advances by the terminated length, to the next string's first byte.
    at += lengths[i];
  }
  return list;
}

// --- the index file ---------------------------------------------------------------

// Reads an index file held in memory with the program's reader, in its
// order: the start, the checksum of the whole, the header against the
// length the index states for its transform, then the body.
std::string read_index(const uint8_t *p, int64_t size, collection::layout *l) {
  // check_start sees at most kHeaderBytes of the start, along with the file's whole size.
  std::string error =
      collection::check_start(p, std::min<int64_t>(size, collection::kHeaderBytes), size);
  if (!error.empty()) return error;
  const int64_t header = collection::header_size(p);
  // The file must hold the whole header and the 8-byte checksum that ends it.
  if (size < header + 8) return "truncated";
  uint64_t stored = 0;
  // The last 8 bytes, read little-endian: k runs down so that the file's final byte ends up in the
  // top eight bits; bytes 01 00 00 00 00 00 00 00 read as 1.
  for (int k = 7; k >= 0; --k) stored = (stored << 8) | p[size - 8 + k];
  // The checksum covers every byte before those last 8.
  if (collection::checksum(p, size - 8) != stored) return "truncated or corrupt (bad checksum)";
  // Reads a little-endian 64-bit field at a byte offset, the same way as the trailer.
  auto u64 = [p](int64_t at) {
    uint64_t x = 0;
    for (int k = 7; k >= 0; --k) x = (x << 8) | p[at + k];
    return x;
  };
  // The transform's length: the sequence bytes, and one terminator per
  // string when there is one (a longer header).
  const uint64_t ends = header > collection::kHeaderBytes ? u64(32) : 0, stated = u64(40);
  // A sum that would pass INT64_MAX is handed to check_header as -1 instead of wrapping.
  const int64_t n = stated > (uint64_t)INT64_MAX - ends ? -1 : (int64_t)(stated + ends);
  collection::header h;
  error = collection::check_header(p, size, n, &h);
  if (!error.empty()) return error;
  int64_t at = header;
  // Hands the body to read_body in pieces of at most max bytes, stopping before the checksum: with
  // size 100 and at 48, a request for 64 gets 44, and every later request gets 0.
  const collection::filler fill = [&](uint8_t *buf, size_t max) -> size_t {
    const size_t k = (size_t)std::min<int64_t>((int64_t)max, size - 8 - at);
    memcpy(buf, p + at, k);
    at += (int64_t)k;
    return k;
  };
  return collection::read_body(h, size, fill, l);
}

// The same as the vector form of int_list, for a table read from an index.
PyObject *int_list(const collection::table &t) {
  PyObject *list = PyList_New((Py_ssize_t)t.size());
  if (!list) return nullptr;
  for (uint64_t i = 0; i < t.size(); ++i) {
    PyObject *x = PyLong_FromLongLong(t.get(i));
    if (!x) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, (Py_ssize_t)i, x);
  }
  return list;
}

// _parse_index(data) -> (format, lengths, rows, other, original_size,
// terminator): the fields of an index file's bytes.
PyObject *py_parse_index(PyObject *, PyObject *arg) {
  view in;
  // arg is the one positional argument that METH_O passes.
  if (!get_bytes(arg, &in, "data", false)) return nullptr;
  collection::layout l;
  std::string error;
  // An allocation failure thrown inside the reader becomes MemoryError here instead of crossing
  // into Python.
  try {
    error = read_index(in.data(), in.size(), &l);
  } catch (const std::bad_alloc &) {
    return PyErr_NoMemory();
  }
  if (!error.empty()) {
    PyErr_SetString(PyExc_ValueError, error.c_str());
    return nullptr;
  }
  // rows is built only if lengths was; if either fails, whichever exists is released.
  PyObject *lengths = int_list(l.lengths), *rows = lengths ? int_list(l.rows) : nullptr;
  if (!rows) {
    Py_XDECREF(lengths);
    return nullptr;
  }
  // None needs its own reference, since "N" below takes over a reference to the terminator just as
  // it does for a new int.
  PyObject *terminator = Py_None;
  if (l.terminator < 0) Py_INCREF(Py_None);
  else terminator = PyLong_FromLong(l.terminator);
  if (!terminator) {
    Py_DECREF(lengths);
    Py_DECREF(rows);
    return nullptr;
  }
  // Format as int, lengths and rows taken over, other copied into a new bytes object,
  // original_size as unsigned long long, terminator taken over.
  return Py_BuildValue("(iNNy#KN)", (int)l.fmt, lengths, rows,
                       reinterpret_cast<const char *>(l.other.data()),
                       (Py_ssize_t)l.other.size(), (unsigned long long)l.original_size,
                       terminator);
}

// --- the module ------------------------------------------------------------------------

PyDoc_STRVAR(encode_doc,
"encode($module, /, data, *, threads=0, progress=None)\n--\n\n"
"encode(data, *, threads=0, progress=None) -> bytes\n"
"\n"
"The bijective Burrows-Wheeler transform of data, as a new bytes object of\n"
"the same length: encode(b'banana') == b'annbaa'.\n"
"\n"
"data: any C-contiguous buffer of bytes (bytes, bytearray, memoryview, mmap,\n"
"      a NumPy uint8 array).\n"
"threads: 0 (one per core) to 1024; the output is the same for every count.\n"
"progress: None, or a callable progress(phase, fraction) called on this\n"
"      thread as the work starts and then at most about four times a second,\n"
"      with the phase's name ('factorising', 'sorting', 'emitting') and the\n"
"      estimated fraction of the call done (0.0 to 1.0). An exception it\n"
"      raises fails the call with that exception.\n"
"\n"
"The GIL is released while the transform runs. Raises TypeError or\n"
"ValueError for unusable arguments, MemoryError when memory cannot be had,\n"
"KeyboardInterrupt on Ctrl-C. Either stops the transform where it next\n"
"reports, and the call raises and returns nothing; an encode_into() stopped\n"
"so leaves its input as it was, even in place, and its output unspecified.");

// The first line, up to "--" and a blank line, becomes the function's __text_signature__ for
// inspect; "$module" marks the bound module argument and is not shown.
PyDoc_STRVAR(decode_doc,
"decode($module, /, data, *, threads=0, progress=None)\n--\n\n"
"decode(data, *, threads=0, progress=None) -> bytes\n"
"\n"
"The inverse transform: decode(encode(x)) == x for every x, and every byte\n"
"string decodes (to bytes of the same length). Arguments, progress\n"
"('decoding') and errors as for encode().");

PyDoc_STRVAR(encode_into_doc,
"encode_into($module, /, data, out, *, threads=0, progress=None)\n--\n\n"
"encode_into(data, out, *, threads=0, progress=None) -> None\n"
"\n"
"encode() written into out, a writable C-contiguous buffer of the same\n"
"length as data; nothing is allocated for the result. out may be data\n"
"itself, or overlap it. On an error raised from progress or by Ctrl-C the\n"
"content of out is unspecified.");

PyDoc_STRVAR(decode_into_doc,
"decode_into($module, /, data, out, *, threads=0, progress=None)\n--\n\n"
"decode_into(data, out, *, threads=0, progress=None) -> None\n"
"\n"
"decode() written into out, a writable C-contiguous buffer of the same\n"
"length as data. out may be data itself; buffers that overlap otherwise are\n"
"refused with ValueError.");

PyDoc_STRVAR(encode_collection_doc,
"encode_collection($module, /, strings, *, threads=0, terminator=None,\n"
"                  progress=None)\n--\n\n"
"encode_collection(strings, *, threads=0, terminator=None, progress=None)\n"
"    -> (bytes, rows)\n"
"\n"
"The extended transform of a collection: every rotation of every string\n"
"sorted together, the last byte of each. The bytes hold no separators and\n"
"do not depend on the order of the strings; rows[i] (an int) is a row of\n"
"the result that holds string i's rotation from its first byte (0 for an\n"
"empty string).\n"
"\n"
"strings: an iterable of buffers, as data is for encode().\n"
"terminator: None, or one byte (an int 0-255 or b'$') appended to every\n"
"      string before the transform, as the end marker of a text index; the\n"
"      result is then one byte per string longer (decode_collection takes\n"
"      the same terminator and strips it), and a string that already holds\n"
"      that byte is refused with ValueError.");

PyDoc_STRVAR(decode_collection_doc,
"decode_collection($module, /, data, lengths, rows, *, threads=0,\n"
"                  terminator=None, progress=None)\n--\n\n"
"decode_collection(data, lengths, rows, *, threads=0, terminator=None,\n"
"                  progress=None) -> list[bytes]\n"
"\n"
"The strings back from encode_collection(): lengths are the strings'\n"
"lengths in their order (without terminators), rows as encode_collection()\n"
"gave them, terminator as it was given. Lengths that do not add up to\n"
"len(data), or a row past the data, raise ValueError.");

PyDoc_STRVAR(parse_index_doc,
"_parse_index($module, data, /)\n--\n\n"
"_parse_index(data) -> (format, lengths, rows, other, original_size, terminator)\n"
"\n"
"The fields of a collection index file's bytes; see bwts.read_index().");

// The keyword functions are cast through void (*)(void) to PyCFunction; METH_KEYWORDS makes Python
// call them with the kwargs argument. The all-null entry ends the table.
PyMethodDef methods[] = {
    {"encode", (PyCFunction)(void (*)(void))py_encode, METH_VARARGS | METH_KEYWORDS, encode_doc},
    {"decode", (PyCFunction)(void (*)(void))py_decode, METH_VARARGS | METH_KEYWORDS, decode_doc},
    {"encode_into", (PyCFunction)(void (*)(void))py_encode_into, METH_VARARGS | METH_KEYWORDS,
     encode_into_doc},
    {"decode_into", (PyCFunction)(void (*)(void))py_decode_into, METH_VARARGS | METH_KEYWORDS,
     decode_into_doc},
    {"encode_collection", (PyCFunction)(void (*)(void))py_encode_collection,
     METH_VARARGS | METH_KEYWORDS, encode_collection_doc},
    {"decode_collection", (PyCFunction)(void (*)(void))py_decode_collection,
     METH_VARARGS | METH_KEYWORDS, decode_collection_doc},
    {"_parse_index", py_parse_index, METH_O, parse_index_doc},
    {nullptr, nullptr, 0, nullptr}};

// "bwts._bwts" must end in the name that follows PyInit_ in the init function; m_size -1 asks for
// no per-module state.
PyModuleDef module = {PyModuleDef_HEAD_INIT, "bwts._bwts",
                      "The bijective Burrows-Wheeler transform: the compiled part of bwts.", -1,
                      methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__bwts(void) {
  PyObject *m = PyModule_Create(&module);
  if (!m) return nullptr;
  // __version__ is the library's own version string; if adding it fails, the module is released
  // before returning null.
  if (PyModule_AddStringConstant(m, "__version__", bwts_version()) < 0) {
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}

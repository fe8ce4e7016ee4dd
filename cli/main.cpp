// bwts - command-line filter: bijective BWT of a whole file, or its inverse.
//
//   bwts [-d | -e | -z] [-q] [-v] [-T N] [--] [INPUT [OUTPUT]]
//   bwts DIRECTION [INPUT [OUTPUT]]
//
// The arguments are read in args.cpp, the output-file transaction is in
// output.cpp and the progress line in progress.cpp; this file reads the
// input, runs the library and writes the result.
// The work array is as narrow as the input allows: the library's int32_t
// entry points below 2^31 bytes (4 bytes of work per byte), the uint32_t ones
// from 2^31 to 2^32 - 1 bytes (still 4), the 64-bit ones from 2^32 bytes on
// (8); all three give the same output.
// A missing path or "-" is the standard stream. Raw bytes on both sides; the
// output is exactly as long as the input. Every failure prints one line
// "bwts: ..." on standard error and exits 1.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/by_width.h"
#include "bwts.h"
#include "cli/args.h"
#include "cli/collection_run.h"
#include "cli/common.h"
#include "cli/input.h"
#include "cli/output.h"
#include "cli/progress.h"

namespace cli {

void fail(const char *fmt, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  abandon_output();
  progress_stop();
  fprintf(stderr, "bwts: %s\n", line);
  exit(1);
}

void write_all(int fd, const char *name, const uint8_t *p, int64_t n, bool progress) {
  const int64_t total = n;
  if (progress) progress_bytes("writing", 0, total);
  while (n > 0) {
    size_t chunk = n > (1 << 24) ? (size_t)1 << 24 : (size_t)n;
    ssize_t put = write(fd, p, chunk);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("cannot write %s: %s", name, strerror(errno));
    }
    if (put == 0) fail("cannot write %s: no progress", name);
    p += put;
    n -= put;
    if (progress) progress_bytes("writing", total - n, total);
  }
}

// No real limit: only keeps byte counts far from overflowing size_t.
const int64_t kMaxInput = (int64_t)1 << 56;

namespace {

// Keeps fds 0-2 occupied so that opening a file never lands on them, and
// remembers which were closed so that using a closed stream is reported.
void guard_standard_fds(bool closed[3]) {
  for (int fd = 0; fd < 3; ++fd) {
    closed[fd] = fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    if (closed[fd]) {
      // Read-only, so that a write to a closed output stream still fails.
      int nul = open("/dev/null", O_RDONLY);
      if (nul != fd && nul >= 0) close(nul);
    }
  }
}

}  // namespace

// Large buffers are aligned to 2 MiB and asked for transparent huge pages:
// both transforms make random accesses all over them, and huge pages spare
// most of the TLB misses. Only the whole huge pages are asked for: a last
// one that the buffer fills in part would count in full against the memory
// used. Released with free().
void *alloc_large(size_t bytes) {
  const size_t huge = (size_t)2 << 20;
  if (bytes < 2 * huge) return malloc(bytes ? bytes : 1);
  void *p = nullptr;
  if (posix_memalign(&p, huge, bytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  (void)madvise(p, bytes / huge * huge, MADV_HUGEPAGE);
#endif
  return p;
}

// Opens the input and finds how many bytes it holds from where it stands
// (standard input may have been partly consumed by the caller); 0 when it is
// not a regular file and so has no size. `hint` follows a failure to open it.
stream open_input(const char *path, bool closed, const char *hint, int64_t *size) {
  stream in;
  in.path = path;
  in.name = path ? path : "standard input";
  in.fd = 0;
  if (path) {
    in.fd = open(path, O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) fail("cannot open input %s: %s%s%s", path, strerror(errno), *hint ? "; " : "", hint);
  } else if (closed) {
    fail("cannot read standard input: it is closed");
  }
  if (fstat(in.fd, &in.st) != 0) fail("cannot read %s: %s", in.name, strerror(errno));
  in.have_st = true;
  if (S_ISDIR(in.st.st_mode)) fail("cannot read %s: %s", in.name, strerror(EISDIR));
  *size = 0;
  if (S_ISREG(in.st.st_mode)) {
    const off_t at = lseek(in.fd, 0, SEEK_CUR);
    *size = (int64_t)in.st.st_size - (at > 0 ? (int64_t)at : 0);
    if (*size < 0) *size = 0;
  }
  if (*size > kMaxInput)
    fail("%s is too large: %lld bytes, inputs are limited to %lld bytes", in.name,
         (long long)*size, (long long)kMaxInput);
  return in;
}

// Reads the whole stream. A regular file is read into a buffer of its size;
// anything else (or a file that grows) into a growing buffer. When the buffer
// is full, one byte is probed before growing it, so that an exactly sized
// buffer stays as it is.
uint8_t *read_all(const stream &in, int64_t size_hint, int64_t *length) {
  progress_bytes("reading", 0, size_hint);
  int64_t cap = size_hint > 0 ? size_hint : 1 << 16;
  if (cap > kMaxInput) cap = kMaxInput;
  uint8_t *buf = static_cast<uint8_t *>(size_hint > 0 ? alloc_large((size_t)cap) : malloc((size_t)cap));
  if (!buf) fail("cannot allocate %lld bytes for the input: %s", (long long)cap, strerror(ENOMEM));
  int64_t len = 0;
  uint8_t probe;
  for (;;) {
    const bool full = len == cap;
    // Chunks of 16 MiB keep the progress line moving at no measurable cost.
    const size_t want = full ? 1 : (size_t)(cap - len < (1 << 24) ? cap - len : 1 << 24);
    const ssize_t got = read(in.fd, full ? &probe : buf + len, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("cannot read %s: %s", in.name, strerror(errno));
    }
    if (got == 0) break;
    if (full) {
      if (cap >= kMaxInput)
        fail("%s is too large: inputs are limited to %lld bytes", in.name, (long long)kMaxInput);
      int64_t grown = cap < (1 << 20) ? cap * 4 : cap + cap / 2;
      if (grown > kMaxInput) grown = kMaxInput;
      uint8_t *more = static_cast<uint8_t *>(realloc(buf, (size_t)grown));
      if (!more) {
        free(buf);
        fail("cannot allocate %lld bytes for the input: %s", (long long)grown, strerror(ENOMEM));
      }
      buf = more;
      cap = grown;
      buf[len] = probe;
    }
    len += got;
    progress_bytes("reading", len, size_hint);
  }
  if (size_hint > 0 && len < size_hint)
    fail("short read on %s: %lld of %lld bytes", in.name, (long long)len, (long long)size_hint);
  *length = len;
  return buf;
}

namespace {

// Both transforms run in place: the result replaces the input bytes.
template <class W>
void transform(uint8_t *data, int64_t n, bool inverse, int32_t threads) {
  W *work = static_cast<W *>(alloc_large(sizeof(W) * (size_t)n));
  if (!work)
    fail("cannot allocate %lld bytes of work memory: %s", (long long)(sizeof(W) * n),
         strerror(ENOMEM));
  const bwts_params p = transform_params(threads);
  const bwts::by_width::length_t<W> len = (bwts::by_width::length_t<W>)n;
  const int32_t status = inverse ? bwts::by_width::inverse(data, data, work, len, &p)
                                 : bwts::by_width::forward(data, data, work, len, &p);
  free(work);
  const char *which = inverse ? "inverse" : "forward";
  if (status == BWTS_ERROR_MEMORY) fail("%s transform failed: %s", which, strerror(ENOMEM));
  if (status != BWTS_OK) fail("%s transform failed with status %lld", which, (long long)status);
}

bool is_terminal(int fd, bool closed) { return !closed && isatty(fd); }

// Standard output on the very terminal of standard error: the line would
// share the screen line with the result, and its wipe would erase it.
bool same_terminal(int a, int b) {
  struct stat sa, sb;
  return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
         S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

}  // namespace
}  // namespace cli

int main(int argc, char **argv) {
  using namespace cli;
  bool closed[3];
  guard_standard_fds(closed);
  catch_fatal_signals();
  const options opt = parse_args(argc, argv, closed[1]);
  if (opt.done) return 0;
  progress_init();
  char hint[1024];
  direction_hint(opt, argc, argv, hint, sizeof hint);

  if (opt.collection) {
    progress_show(!opt.quiet && is_terminal(2, closed[2]));
    const int64_t bytes = run_collection(opt, closed);
    progress_stop();
    if (opt.verbose) print_summary(bytes, opt.inverse);
    return 0;
  }
  int64_t in_size = 0;
  const stream in = open_input(opt.in_path, closed[0], hint, &in_size);
  const stream out = open_output(opt.out_path, closed[1], in);
  if (*hint) fprintf(stderr, "bwts: note: %s\n", hint);
  const bool stdin_terminal = !opt.in_path && is_terminal(0, closed[0]);
  if (stdin_terminal && !opt.quiet && !closed[2])
    fprintf(stderr, "bwts: reading standard input from the terminal; end it with Ctrl-D\n");
  // A line while the user types would mix with the typing: it starts after.
  const bool show = !opt.quiet && is_terminal(2, closed[2]) && !same_terminal(out.fd, 2);
  progress_show(show && !stdin_terminal);
  int64_t length = 0;
  uint8_t *data = read_all(in, in_size, &length);
  if (in.path) close(in.fd);
  progress_show(show);

  if (length < kWideFrom)
    transform<int32_t>(data, length, opt.inverse, opt.threads);
  else if (length < kU32Until)
    transform<uint32_t>(data, length, opt.inverse, opt.threads);
  else
    transform<int64_t>(data, length, opt.inverse, opt.threads);
  // Output that may reach a terminal (a pipe, a device) must not be wiped
  // with the line: the line goes before the first byte of it.
  const bool to_file = out.have_st && S_ISREG(out.st.st_mode);
  if (!to_file && !out.target) progress_stop();
  write_all(out.fd, out.name, data, length, true);
  free(data);
  close_output(out);
  progress_stop();
  if (opt.verbose) print_summary(length, opt.inverse);
  return 0;
}

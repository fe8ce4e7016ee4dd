// bwts - command-line filter: bijective BWT of a whole file, or its inverse.
//
//   bwts [DIRECTION] [INPUT [OUTPUT]]
//
// DIRECTION beginning with a lower-case 'd' decodes (inverse transform);
// anything else, or nothing, encodes. A missing path or "-" is the standard
// stream. Raw bytes on both sides; the output is exactly as long as the input.
// Every failure prints one line "bwts: ..." on standard error and exits 1.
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

#include "bwts.h"

namespace {

const int64_t kMaxInput = INT32_MAX;  // lengths are signed 32-bit

const char kUsage[] =
    "usage: bwts [DIRECTION] [INPUT [OUTPUT]]\n"
    "  Bijective Burrows-Wheeler transform of a whole file, or its inverse.\n"
    "  DIRECTION beginning with 'd' decodes; anything else (e.g. 'e') encodes.\n"
    "  INPUT and OUTPUT default to standard input and output; '-' names them.\n"
    "  The output is exactly as long as the input (at most 2147483647 bytes).\n"
    "  Exit status: 0 when all output was written, 1 on any failure.\n";

struct run_state {
  const char *out_path = nullptr;  // named output, removed on failure
  int out_fd = -1;
  bool out_is_regular = false;
};
run_state g_run;

[[noreturn]] void fail(const char *fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // A named output must not be mistaken for a good result.
  const char *tail = "";
  if (g_run.out_path && g_run.out_is_regular) {
    if (g_run.out_fd >= 0) (void)!ftruncate(g_run.out_fd, 0);
    tail = unlink(g_run.out_path) == 0 ? " (output removed)" : " (output left empty)";
  }
  fprintf(stderr, "bwts: %s%s\n", line, tail);
  exit(1);
}

bool is_stdio_path(const char *p) { return p == nullptr || strcmp(p, "-") == 0; }

// Large buffers are aligned to 2 MiB and asked for transparent huge pages:
// both transforms make random accesses all over them, and huge pages spare
// most of the TLB misses. Released with free().
void *alloc_large(size_t bytes) {
  const size_t huge = (size_t)2 << 20;
  if (bytes < 2 * huge) return malloc(bytes ? bytes : 1);
  void *p = nullptr;
  const size_t rounded = (bytes + huge - 1) / huge * huge;
  if (posix_memalign(&p, huge, rounded) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  (void)madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

// Reads the whole stream. A regular file is read into a buffer of its size;
// anything else (or a file that grows) into a growing buffer.
uint8_t *read_all(int fd, const char *name, int64_t size_hint, int64_t *length) {
  int64_t cap = size_hint > 0 ? size_hint : 1 << 16;
  if (cap > kMaxInput) cap = kMaxInput;
  uint8_t *buf = static_cast<uint8_t *>(size_hint > 0 ? alloc_large((size_t)cap) : malloc((size_t)cap));
  if (!buf) fail("cannot allocate %lld bytes for the input: %s", (long long)cap, strerror(ENOMEM));
  int64_t len = 0;
  for (;;) {
    if (len == cap) {
      // Probe for more before growing, so an exactly sized buffer stays as is.
      uint8_t probe;
      ssize_t got = read(fd, &probe, 1);
      if (got < 0) {
        if (errno == EINTR) continue;
        fail("cannot read %s: %s", name, strerror(errno));
      }
      if (got == 0) break;
      if (cap >= kMaxInput)
        fail("%s is too large: inputs are limited to %lld bytes", name, (long long)kMaxInput);
      int64_t grown = cap < (1 << 20) ? cap * 4 : cap + cap / 2;
      if (grown > kMaxInput) grown = kMaxInput;
      uint8_t *more = static_cast<uint8_t *>(realloc(buf, (size_t)grown));
      if (!more) {
        free(buf);
        fail("cannot allocate %lld bytes for the input: %s", (long long)grown, strerror(ENOMEM));
      }
      buf = more;
      cap = grown;
      buf[len++] = probe;
      continue;
    }
    size_t want = (size_t)(cap - len);
    if (want > (1u << 30)) want = 1u << 30;
    ssize_t got = read(fd, buf + len, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("cannot read %s: %s", name, strerror(errno));
    }
    if (got == 0) break;
    len += got;
  }
  if (size_hint > 0 && len < size_hint)
    fail("short read on %s: %lld of %lld bytes", name, (long long)len, (long long)size_hint);
  *length = len;
  return buf;
}

void write_all(int fd, const char *name, const uint8_t *p, int64_t n) {
  while (n > 0) {
    size_t chunk = n > (1 << 30) ? (size_t)1 << 30 : (size_t)n;
    ssize_t put = write(fd, p, chunk);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("cannot write %s: %s", name, strerror(errno));
    }
    if (put == 0) fail("cannot write %s: no progress", name);
    p += put;
    n -= put;
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Keep fds 0-2 occupied so that opening a file never lands on them; remember
  // which were closed so that using a closed stream is reported.
  bool closed[3];
  for (int fd = 0; fd < 3; ++fd) {
    closed[fd] = fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    if (closed[fd]) {
      // Read-only, so that a write to a closed output stream still fails.
      int nul = open("/dev/null", O_RDONLY);
      if (nul != fd && nul >= 0) close(nul);
    }
  }

  if (argc >= 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0 ||
                    strcmp(argv[1], "--version") == 0)) {
    const char *text = argv[1][2] == 'v' ? "bwts " BWTS_VERSION_STRING "\n" : kUsage;
    if (closed[1]) fail("cannot write standard output: it is closed");
    write_all(1, "standard output", reinterpret_cast<const uint8_t *>(text), (int64_t)strlen(text));
    return 0;
  }

  const bool inverse = argc >= 2 && argv[1][0] == 'd';
  const char *in_path = argc >= 3 && !is_stdio_path(argv[2]) ? argv[2] : nullptr;
  const char *out_path = argc >= 4 && !is_stdio_path(argv[3]) ? argv[3] : nullptr;
  const char *in_name = in_path ? in_path : "standard input";
  const char *out_name = out_path ? out_path : "standard output";

  int in_fd = 0;
  if (in_path) {
    in_fd = open(in_path, O_RDONLY);
    if (in_fd < 0) fail("cannot open input %s: %s", in_path, strerror(errno));
  } else if (closed[0]) {
    fail("cannot read standard input: it is closed");
  }
  struct stat in_st;
  if (fstat(in_fd, &in_st) != 0) fail("cannot read %s: %s", in_name, strerror(errno));
  if (S_ISDIR(in_st.st_mode)) fail("cannot read %s: %s", in_name, strerror(EISDIR));
  const bool in_regular = S_ISREG(in_st.st_mode);
  // A regular file is read from its current offset (standard input may have
  // been partly consumed by the caller).
  int64_t in_size = 0;
  if (in_regular) {
    const off_t at = lseek(in_fd, 0, SEEK_CUR);
    in_size = (int64_t)in_st.st_size - (at > 0 ? (int64_t)at : 0);
    if (in_size < 0) in_size = 0;
  }
  if (in_size > kMaxInput)
    fail("%s is too large: %lld bytes, inputs are limited to %lld bytes", in_name,
         (long long)in_size, (long long)kMaxInput);

  // The output is opened before reading so that a bad path fails fast, but
  // never when it is the input itself: truncating it would lose the data.
  int out_fd = 1;
  struct stat out_st;
  if (out_path) {
    if (stat(out_path, &out_st) == 0 && in_regular && S_ISREG(out_st.st_mode) &&
        out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino)
      fail("input and output are the same file: %s", out_path);
    out_fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out_fd < 0) fail("cannot open output %s: %s", out_path, strerror(errno));
    g_run.out_path = out_path;
    g_run.out_fd = out_fd;
    g_run.out_is_regular = fstat(out_fd, &out_st) == 0 && S_ISREG(out_st.st_mode);
  } else {
    if (closed[1]) fail("cannot write standard output: it is closed");
    if (fstat(1, &out_st) == 0 && in_regular && S_ISREG(out_st.st_mode) &&
        out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino && in_st.st_size > 0)
      fail("input and output are the same file: %s", in_name);
  }

  int64_t length = 0;
  uint8_t *data = read_all(in_fd, in_name, in_size, &length);
  if (in_path) close(in_fd);
  const int32_t n = (int32_t)length;

  // Both transforms run in place: the result replaces the input bytes.
  int32_t *work = static_cast<int32_t *>(alloc_large(sizeof(int32_t) * (size_t)n));
  if (!work)
    fail("cannot allocate %lld bytes of work memory: %s", (long long)sizeof(int32_t) * n,
         strerror(ENOMEM));
  const int32_t status = inverse ? bwts_inverse(data, data, work, n) : bwts_forward(data, data, work, n);
  free(work);
  if (status == BWTS_ERROR_MEMORY)
    fail("%s transform failed: %s", inverse ? "inverse" : "forward", strerror(ENOMEM));
  if (status != BWTS_OK) fail("%s transform failed with status %d", inverse ? "inverse" : "forward", status);

  write_all(out_fd, out_name, data, n);
  free(data);
  if (out_path) {
    if (close(out_fd) != 0) {
      g_run.out_fd = -1;
      fail("cannot close %s: %s", out_path, strerror(errno));
    }
  } else if (close(1) != 0 && errno != EINTR) {
    fail("cannot close standard output: %s", strerror(errno));
  }
  return 0;
}

// Reading a whole input, for the plain and the collection modes alike.
#include "cli/input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cli/common.h"
#include "cli/progress.h"

namespace cli {

namespace {

// No real limit: only keeps byte counts far from overflowing size_t.
const int64_t kMaxInput = (int64_t)1 << 56;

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

}  // namespace cli

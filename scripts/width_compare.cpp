// Runs one of the library's wide entry points on a whole file, so that a
// script can set the unsigned 32-bit forms against the 64-bit ones on the
// same input of 2^31 bytes and more, where the program only ever takes the
// former. One entry point per run, so that each process holds only its own
// work array (the 64-bit forms need about 9.4 bytes per byte).
//
// Usage: width_compare ENTRY INPUT OUTPUT [THREADS]
//   ENTRY    forward64, forward_u32, inverse64 or inverse_u32 (their _mt
//            forms, which give the same output for every thread count)
//   THREADS  as the library takes it (default 0: every core)
//
// Transforms in place, as the program does, and writes the result to OUTPUT.
// Prints one line: the entry point, the length, the status, the time of the
// call and the peak resident memory of the process per input byte. Exits 0
// when the call returned BWTS_OK and OUTPUT was written, 1 otherwise.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bwts.h"

namespace {

[[noreturn]] void die(const char *what, const char *path) {
  std::fprintf(stderr, "width_compare: %s %s: %s\n", what, path, std::strerror(errno));
  std::exit(2);
}

// Aligned to 2 MiB and asked for huge pages, as the program's buffers are,
// so that the memory and time are comparable with its runs.
void *alloc_large(size_t bytes) {
  const size_t huge = (size_t)2 << 20;
  void *p = nullptr;
  if (posix_memalign(&p, huge, bytes ? bytes : 1) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  (void)madvise(p, bytes / huge * huge, MADV_HUGEPAGE);
#endif
  return p;
}

uint8_t *read_file(const char *path, int64_t *n) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open", path);
  struct stat st;
  if (fstat(fd, &st) != 0) die("cannot stat", path);
  *n = (int64_t)st.st_size;
  uint8_t *buf = static_cast<uint8_t *>(alloc_large((size_t)*n));
  if (!buf) die("no memory for", path);
  for (int64_t got = 0; got < *n;) {
    const size_t want = (size_t)(*n - got < (1 << 24) ? *n - got : 1 << 24);
    const ssize_t r = read(fd, buf + got, want);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) die("cannot read", path);
    got += r;
  }
  close(fd);
  return buf;
}

void write_file(const char *path, const uint8_t *p, int64_t n) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot create", path);
  while (n > 0) {
    const ssize_t w = write(fd, p, (size_t)(n < (1 << 24) ? n : 1 << 24));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) die("cannot write", path);
    p += w;
    n -= w;
  }
  if (close(fd) != 0) die("cannot close", path);
}

// Allocates the work array of the entry point's width and runs it.
template <class Idx, class Call>
int64_t with_work(int64_t n, Call call) {
  Idx *work = static_cast<Idx *>(alloc_large(sizeof(Idx) * (size_t)n));
  if (!work) {
    std::fprintf(stderr, "width_compare: no memory for %lld bytes of work array\n",
                 (long long)(sizeof(Idx) * (size_t)n));
    std::exit(2);
  }
  const int64_t status = call(work);
  free(work);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr,
                 "usage: width_compare forward64|forward_u32|inverse64|inverse_u32 INPUT OUTPUT "
                 "[THREADS]\n");
    return 2;
  }
  const char *entry = argv[1];
  const int32_t threads = argc == 5 ? (int32_t)std::atoi(argv[4]) : 0;
  int64_t n = 0;
  uint8_t *data = read_file(argv[2], &n);

  const auto t0 = std::chrono::steady_clock::now();
  int64_t status;
  if (std::strcmp(entry, "forward64") == 0) {
    status = with_work<int64_t>(
        n, [&](int64_t *w) { return bwts_forward64_mt(data, data, w, n, threads); });
  } else if (std::strcmp(entry, "forward_u32") == 0) {
    status = with_work<uint32_t>(
        n, [&](uint32_t *w) { return bwts_forward_u32_mt(data, data, w, n, threads); });
  } else if (std::strcmp(entry, "inverse64") == 0) {
    status = with_work<int64_t>(
        n, [&](int64_t *w) { return bwts_inverse64_mt(data, data, w, n, threads); });
  } else if (std::strcmp(entry, "inverse_u32") == 0) {
    status = with_work<uint32_t>(
        n, [&](uint32_t *w) { return bwts_inverse_u32_mt(data, data, w, n, threads); });
  } else {
    std::fprintf(stderr, "width_compare: unknown entry point %s\n", entry);
    return 2;
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (status == BWTS_OK) write_file(argv[3], data, n);
  free(data);

  struct rusage ru;
  const double peak = getrusage(RUSAGE_SELF, &ru) == 0 ? (double)ru.ru_maxrss * 1024 : 0;
  std::printf("%-12s n = %" PRId64 "  status %" PRId64 "  %.1f s  peak RSS %.0f MiB, %.2f bytes per byte\n",
              entry, n, status, secs, peak / (1 << 20), n > 0 ? peak / (double)n : 0.0);
  return status == BWTS_OK ? 0 : 1;
}

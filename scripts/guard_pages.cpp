// Calls the library's entry points with every buffer ending exactly at an
// inaccessible page, so that a read or write one element past any of them
// faults instead of passing unnoticed (the program itself rounds its buffers
// up, which hides such reads).
//
// Usage: guard_pages [N]   (default N = 2^31 - 1, the largest length)
//
// Runs the forward transform with disjoint buffers, in place, then the inverse
// of the first result, and checks that the inverse restores the input and
// that both directions agree. Prints one line per step; exits non-zero on a
// mismatch or a non-zero status, and dies by SIGSEGV on a read past a buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bwts.h"

namespace {

// size bytes whose last byte is followed directly by a PROT_NONE page; the
// area before the block is readable padding up to the start of its page.
void *guarded_block(size_t size) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t body = (size + page - 1) / page * page;
  void *area = mmap(nullptr, body + page, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) {
    std::perror("guard_pages: mmap");
    std::exit(2);
  }
  uint8_t *base = static_cast<uint8_t *>(area);
  if (mprotect(base + body, page, PROT_NONE) != 0) {
    std::perror("guard_pages: mprotect");
    std::exit(2);
  }
  return base + body - size;
}

// Text-like content with long repeats and a few runs, so that the sort
// recurses through several levels: words drawn from a small vocabulary, with
// now and then a copy of an earlier stretch.
void fill(uint8_t *T, int64_t n) {
  static const char *const words[] = {
      "the ", "of ", "rotation ", "and ", "factor ", "Lyndon ", "word ", "sorted ",
      "order, ", "omega ", "bucket ", "induced ", "a ", "in ", "is ", "to ",
      "transform. ", "inverse ", "cycle ", "\n"};
  uint64_t s = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  int64_t i = 0;
  while (i < n) {
    const uint64_t r = next();
    if (i > (1 << 20) && (r & 1023) == 0) {
      int64_t len = (int64_t)(r >> 20) % 100000, from = (int64_t)(r >> 40) % (i - len);
      for (; len > 0 && i < n; --len) T[i++] = T[from++];
    } else if ((r & 1023) == 1) {
      for (int64_t len = (int64_t)(r >> 20) % 5000; len > 0 && i < n; --len) T[i++] = 'z';
    } else {
      for (const char *w = words[(r >> 10) % 20]; *w && i < n;) T[i++] = (uint8_t)*w++;
    }
  }
}

// Runs one call and prints its status and time; true when it succeeded.
template <class Call>
bool run(const char *what, Call call) {
  const auto t0 = std::chrono::steady_clock::now();
  const int32_t status = call();
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-28s status %" PRId32 "  %.1f s\n", what, status, secs);
  std::fflush(stdout);
  return status == BWTS_OK;
}

}  // namespace

int main(int argc, char **argv) {
  const long long arg = argc > 1 ? std::strtoll(argv[1], nullptr, 0) : 2147483647LL;
  if (arg < 2 || arg > 2147483647LL) {
    std::fprintf(stderr, "guard_pages: N must be in 2..2^31-1\n");
    return 2;
  }
  const int32_t n = (int32_t)arg;
  std::printf("n = %" PRId32 "\n", n);
  std::fflush(stdout);

  uint8_t *T = static_cast<uint8_t *>(guarded_block((size_t)n));
  uint8_t *U = static_cast<uint8_t *>(guarded_block((size_t)n));
  int32_t *SA = static_cast<int32_t *>(guarded_block(sizeof(int32_t) * (size_t)n));
  fill(T, n);

  bool ok = true;
  ok &= run("forward, disjoint buffers", [&] { return bwts_forward(T, U, SA, n); });

  // In place, on a copy of the input held in the buffer the inverse will
  // write into last.
  uint8_t *V = static_cast<uint8_t *>(guarded_block((size_t)n));
  std::memcpy(V, T, (size_t)n);
  ok &= run("forward, in place", [&] { return bwts_forward(V, V, SA, n); });
  if (std::memcmp(U, V, (size_t)n) != 0) {
    std::printf("MISMATCH: in-place forward differs from disjoint forward\n");
    ok = false;
  }

  ok &= run("inverse, disjoint buffers", [&] { return bwts_inverse(U, V, SA, n); });
  if (std::memcmp(T, V, (size_t)n) != 0) {
    std::printf("MISMATCH: inverse does not restore the input\n");
    ok = false;
  }
  ok &= run("inverse, in place", [&] { return bwts_inverse(U, U, SA, n); });
  if (std::memcmp(T, U, (size_t)n) != 0) {
    std::printf("MISMATCH: in-place inverse does not restore the input\n");
    ok = false;
  }
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

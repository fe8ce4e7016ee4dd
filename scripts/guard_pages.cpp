// Calls the library's entry points with every buffer ending exactly at an
// inaccessible page, so that a read or write one element past any of them
// faults instead of passing unnoticed (the program itself rounds its buffers
// up, which hides such reads).
//
// Usage: guard_pages [N]                          the int32_t entry points
//        guard_pages --u32 [--in-place] [-T K] [N]  the uint32_t ones
//   N  the length: default 2^31 - 1, the largest of the int32_t forms; with
//      --u32, 2^32 - 1, the largest of the uint32_t forms
//   --in-place  only the in-place calls, on one byte buffer and the work
//      array, about 5 n bytes instead of 7 n: what lets n near 2^32 fit
//      in 24 GiB
//   -T K  threads for the uint32_t forms' _mt calls (default 0, every core)
//
// Runs the forward transform with disjoint buffers, in place, then the inverse
// of the first result, and checks that the inverse restores the input and
// that both directions agree. In place alone, the input is checked through
// its hash: the in-place forward leaves the input bytes in the work array,
// and the inverse must give back bytes of the same hash. Prints one line per
// step; exits non-zero on a mismatch or a non-zero status, and dies by
// SIGSEGV on a read past a buffer.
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
  const int64_t status = call();
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-28s status %" PRId64 "  %.1f s\n", what, status, secs);
  std::fflush(stdout);
  return status == BWTS_OK;
}

// A 64-bit hash of n values taken as bytes, order-sensitive; `wide` counts
// the values that are not bytes at all.
template <class V>
uint64_t hash_bytes(const V *p, int64_t n, int64_t *wide = nullptr) {
  uint64_t h = 0xcbf29ce484222325ull;
  int64_t out_of_range = 0;
  for (int64_t i = 0; i < n; ++i) {
    out_of_range += (uint64_t)p[i] > 255;
    h = (h ^ (uint8_t)p[i]) * 0x100000001b3ull;
  }
  if (wide) *wide = out_of_range;
  return h;
}

// The entry points under test: int32_t or uint32_t work arrays.
struct signed32 {
  using Idx = int32_t;
  static int64_t forward(const uint8_t *T, uint8_t *U, Idx *SA, int64_t n, int32_t) {
    return bwts_forward(T, U, SA, (int32_t)n);
  }
  static int64_t inverse(const uint8_t *in, uint8_t *out, Idx *work, int64_t n, int32_t) {
    return bwts_inverse(in, out, work, (int32_t)n);
  }
  static constexpr Idx kWalked = -1;
};
struct unsigned32 {
  using Idx = uint32_t;
  static int64_t forward(const uint8_t *T, uint8_t *U, Idx *SA, int64_t n, int32_t threads) {
    return bwts_forward_u32_mt(T, U, SA, n, threads);
  }
  static int64_t inverse(const uint8_t *in, uint8_t *out, Idx *work, int64_t n,
                         int32_t threads) {
    return bwts_inverse_u32_mt(in, out, work, n, threads);
  }
  static constexpr Idx kWalked = UINT32_MAX;
};

// Every entry of the work array is the walked mark after an inverse.
template <class E>
bool all_walked(const typename E::Idx *work, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (work[i] != E::kWalked) {
      std::printf("MISMATCH: work[%" PRId64 "] is not marked walked after the inverse\n", i);
      return false;
    }
  return true;
}

template <class E>
bool all_calls(int64_t n, int32_t threads) {
  using Idx = typename E::Idx;
  uint8_t *T = static_cast<uint8_t *>(guarded_block((size_t)n));
  uint8_t *U = static_cast<uint8_t *>(guarded_block((size_t)n));
  Idx *SA = static_cast<Idx *>(guarded_block(sizeof(Idx) * (size_t)n));
  fill(T, n);

  bool ok = true;
  ok &= run("forward, disjoint buffers", [&] { return E::forward(T, U, SA, n, threads); });

  // In place, on a copy of the input held in the buffer the inverse will
  // write into last.
  uint8_t *V = static_cast<uint8_t *>(guarded_block((size_t)n));
  std::memcpy(V, T, (size_t)n);
  ok &= run("forward, in place", [&] { return E::forward(V, V, SA, n, threads); });
  if (std::memcmp(U, V, (size_t)n) != 0) {
    std::printf("MISMATCH: in-place forward differs from disjoint forward\n");
    ok = false;
  }

  ok &= run("inverse, disjoint buffers", [&] { return E::inverse(U, V, SA, n, threads); });
  if (std::memcmp(T, V, (size_t)n) != 0) {
    std::printf("MISMATCH: inverse does not restore the input\n");
    ok = false;
  }
  ok &= all_walked<E>(SA, n);
  ok &= run("inverse, in place", [&] { return E::inverse(U, U, SA, n, threads); });
  if (std::memcmp(T, U, (size_t)n) != 0) {
    std::printf("MISMATCH: in-place inverse does not restore the input\n");
    ok = false;
  }
  return ok;
}

template <class E>
bool in_place_calls(int64_t n, int32_t threads) {
  using Idx = typename E::Idx;
  uint8_t *T = static_cast<uint8_t *>(guarded_block((size_t)n));
  Idx *SA = static_cast<Idx *>(guarded_block(sizeof(Idx) * (size_t)n));
  fill(T, n);
  const uint64_t input_hash = hash_bytes(T, n);

  bool ok = run("forward, in place", [&] { return E::forward(T, T, SA, n, threads); });
  int64_t wide = 0;
  if (hash_bytes(SA, n, &wide) != input_hash || wide != 0) {
    std::printf("MISMATCH: the work array does not hold the input after the in-place forward\n");
    ok = false;
  }
  if (hash_bytes(T, n) == input_hash) {
    std::printf("MISMATCH: the in-place forward left the input as it was\n");
    ok = false;
  }
  ok &= run("inverse, in place", [&] { return E::inverse(T, T, SA, n, threads); });
  if (hash_bytes(T, n) != input_hash) {
    std::printf("MISMATCH: in-place inverse does not restore the input\n");
    ok = false;
  }
  ok &= all_walked<E>(SA, n);
  return ok;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: guard_pages [N]  (2 <= N <= 2^31 - 1)\n"
               "       guard_pages --u32 [--in-place] [-T K] [N]  (2 <= N <= 2^32 - 1)\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  bool u32 = false, in_place = false;
  int32_t threads = 0;
  long long arg = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--u32") == 0) u32 = true;
    else if (std::strcmp(argv[i], "--in-place") == 0) in_place = true;
    else if (std::strcmp(argv[i], "-T") == 0 && i + 1 < argc) threads = (int32_t)std::atoi(argv[++i]);
    else if (argv[i][0] != '-' && arg < 0) arg = std::strtoll(argv[i], nullptr, 0);
    else usage();
  }
  const long long top = u32 ? 4294967295LL : 2147483647LL;
  if (arg < 0) arg = top;
  if (arg < 2 || arg > top || (in_place && !u32) || threads < 0) usage();
  const int64_t n = arg;
  std::printf("n = %" PRId64 ", %s work array%s\n", n, u32 ? "uint32_t" : "int32_t",
              in_place ? ", in place only" : "");
  std::fflush(stdout);

  bool ok;
  if (!u32) ok = all_calls<signed32>(n, threads);
  else if (in_place) ok = in_place_calls<unsigned32>(n, threads);
  else ok = all_calls<unsigned32>(n, threads);
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

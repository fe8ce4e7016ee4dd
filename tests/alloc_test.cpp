// The library's work memory, watched through its allocation seam. Forward:
// every block released on every path, failures reported without touching the
// caller's bytes, the heap kept to bit vectors, and the recursion depth.
// Inverse: without its tables it still decodes, by the plain walk.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bits/bits.h"
#include "bwts.h"
#include "inverse/tables.h"
#include "lib/alloc.h"
#include "forward/forward.h"
#include "support/alloc_book.h"
#include "support/generators.h"
#include "support/reference.h"
#include "support/walk_scope.h"

namespace {

using ref::Bytes;

using alloc_book::book;
using alloc_book::counted_alloc;
using alloc_book::counted_release;
using alloc_book::counted_zalloc;
using alloc_book::restart;

class ForwardMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    restart();
    bwts::g_alloc = {counted_alloc, counted_zalloc, counted_release};
  }
  void TearDown() override {
    bwts::reset_alloc_hooks();
    bwts::g_name_sort = bwts::name_sort::automatic;
  }

};

// Length of each sorting level of the last run, from the progress reports.
std::vector<int64_t> level_lengths;

void note_level(void *, int32_t phase, int32_t level, int32_t length) {
  if (phase != BWTS_PHASE_SORT) return;
  if ((size_t)level >= level_lengths.size()) level_lengths.resize((size_t)level + 1, 0);
  level_lengths[(size_t)level] = length;
}

int levels_for(const Bytes &T) {
  restart();
  level_lengths.clear();
  const int32_t n = (int32_t)T.size();
  Bytes U(n);
  std::vector<int32_t> SA(n);
  EXPECT_EQ(0, bwts_forward_progress(T.data(), U.data(), SA.data(), n, note_level, nullptr));
  EXPECT_EQ(0, book.live_blocks);
  return (int)level_lengths.size();
}

// The levels below the byte level take their type vectors from the byte
// level's own, which it does not read while they run: a deep recursion
// allocates the factor bits and the byte level's block, and little besides
// (a level takes a block of its own only when the room left is too small).
TEST_F(ForwardMemory, RecursesSeveralLevels) {
  struct Case {
    std::string what;
    Bytes T;
    int min_levels;
  };
  const Case cases[] = {
      {"fibonacci 10000", ref::fibonacci(10000), 4},
      {"thue-morse 4096", ref::thue_morse(4096), 4},
      {"nested power", ref::nested_power(8), 4},
  };
  for (const Case &c : cases) {
    const int levels = levels_for(c.T);
    const size_t blocks = book.zalloc_sizes.size();
    std::printf("[ levels   ] %-16s n=%zu: %d sorting levels, %zu zero-filled blocks\n",
                c.what.c_str(), c.T.size(), levels, blocks);
    EXPECT_GE(levels, c.min_levels) << c.what;
    // Each level is at most half the length of the level above.
    for (size_t l = 1; l < level_lengths.size(); ++l)
      EXPECT_LE(level_lengths[l], level_lengths[l - 1] / 2) << c.what;
    // Three blocks per level when each allocated its own.
    EXPECT_LT(blocks, (size_t)levels) << c.what;
    EXPECT_EQ(1u, book.zalloc_sizes[1] / (size_t)bwts::bits_alloc_bytes((int64_t)c.T.size()) / 2)
        << c.what << ": the byte level's block holds both its vectors";
  }
  // Sanity of the measure itself: no LMS position means one level only, and
  // distinct LMS substrings need no recursion.
  EXPECT_EQ(1, levels_for(ref::bytes("bbbaaa")));
  EXPECT_EQ(1, levels_for(ref::bytes("acacbacbc")));
  EXPECT_EQ(2, levels_for(ref::bytes("banana")));
}

// Inputs that recurse at least two levels below the top, and a mix of factors.
std::vector<Bytes> failure_inputs() {
  std::mt19937 rng(8);
  // The short one recurses deeper than its vectors' room reaches: its lower
  // levels allocate their own.
  std::vector<Bytes> v = {ref::fibonacci(600), ref::thue_morse(512), ref::nested_power(6),
                          ref::fibonacci(60)};
  Bytes mixed = ref::power(ref::bytes("abcab"), 300);
  const Bytes tail = ref::bytes("aaaabaab");  // smaller factors after the power
  mixed.insert(mixed.begin(), 'z');
  mixed.insert(mixed.end(), tail.begin(), tail.end());
  v.push_back(mixed);
  return v;
}

TEST_F(ForwardMemory, EveryAllocationFailureIsCleanInEveryBufferCase) {
  bool own_vectors = false;  // some level below the top allocated its own
  for (const Bytes &T : failure_inputs()) {
    const int32_t n = (int32_t)T.size();
    ASSERT_GE(levels_for(T), 3) << "input does not recurse deep enough for this test";
    own_vectors |= book.zalloc_sizes.size() > 2;
    const Bytes want = ref::forward(T);

    for (int run_no = 0; run_no < 8; ++run_no) {
      // Disjoint, in place, U=T+1, T=U+1; each with SA of 32 and of 64 bits.
      const int layout = run_no % 4;
      const bool wide = run_no >= 4;
      SCOPED_TRACE("n=" + std::to_string(n) + " layout " + std::to_string(layout) +
                   (wide ? " 64-bit" : " 32-bit"));
      // Buffers: T at t, U at u, in a shared arena with a sentinel pattern.
      auto run = [&](int64_t fail_at, Bytes &arena, uint8_t *&t, uint8_t *&u) {
        arena.assign(2 * n + 4, 0);
        for (size_t i = 0; i < arena.size(); ++i) arena[i] = static_cast<uint8_t>(0xc3 ^ (i * 7));
        t = arena.data() + 1 + (layout == 3 ? 1 : 0);
        u = layout == 0 ? arena.data() + n + 3 : layout == 1 ? t : layout == 2 ? t + 1 : t - 1;
        std::memcpy(t, T.data(), n);
        std::vector<int32_t> SA(wide ? 0 : n, 0);
        std::vector<int64_t> SA64(wide ? n : 0, 0);
        restart(fail_at);
        return wide ? (int32_t)bwts_forward64(t, u, SA64.data(), n) : bwts_forward(t, u, SA.data(), n);
      };
      Bytes arena;
      uint8_t *t, *u;
      ASSERT_EQ(0, run(0, arena, t, u));
      ASSERT_TRUE(want == Bytes(u, u + n)) << "wrong output under counting hooks";
      const int64_t total = book.calls;
      ASSERT_EQ(0, book.live_blocks);

      for (int64_t k = 1; k <= total; ++k) {
        SCOPED_TRACE("failing request " + std::to_string(k) + " of " + std::to_string(total));
        ASSERT_EQ(-2, run(k, arena, t, u));
        EXPECT_EQ(0, book.live_blocks) << "blocks leaked";
        EXPECT_EQ(0, book.live_bytes);
        EXPECT_EQ(0, book.bad_releases);
        EXPECT_LE(book.calls, k + 1) << "kept allocating after a failure";
        // T intact; U (where it is not T) still the sentinel pattern.
        ASSERT_TRUE(Bytes(t, t + n) == T) << "input damaged";
        for (int32_t i = 0; i < n; ++i) {
          uint8_t *p = u + i;
          if (p >= t && p < t + n) continue;
          ASSERT_EQ(static_cast<uint8_t>(0xc3 ^ ((p - arena.data()) * 7)), *p) << "U written at " << i;
        }
      }
    }
  }
  EXPECT_TRUE(own_vectors) << "no input reached the levels' own blocks";
}

// The doubling sort's blocks (the group marks, the factor lookup, and when it
// stops early the table that takes the names back), failing one at a time:
// released, reported, and the output left alone.
TEST_F(ForwardMemory, EveryAllocationFailureIsCleanWhenNamesAreSortedByDoubling) {
  std::mt19937 rng(9);
  const Bytes inputs[] = {ref::fibonacci(600), ref::wide_name_alphabet(rng, 700)};
  const bwts::name_sort ways[] = {bwts::name_sort::by_doubling, bwts::name_sort::doubling_stopped};
  for (int run_no = 0; run_no < 8; ++run_no) {
    const bwts::name_sort how = ways[run_no & 1];
    const bool wide = run_no & 2;
    const Bytes &T = inputs[run_no >> 2];
    const int32_t n = (int32_t)T.size();
    SCOPED_TRACE(std::string(wide ? "64-bit" : "32-bit") + " n=" + std::to_string(n) +
                 (how == bwts::name_sort::by_doubling ? ", to the end" : ", stopped"));
    bwts::g_name_sort = how;
    auto run = [&](int64_t fail_at, Bytes &U) {
      U.assign(n, 0x5c);
      std::vector<int32_t> SA(wide ? 0 : n);
      std::vector<int64_t> SA64(wide ? n : 0);
      restart(fail_at);
      return wide ? (int32_t)bwts_forward64(T.data(), U.data(), SA64.data(), n)
                  : bwts_forward(T.data(), U.data(), SA.data(), n);
    };
    Bytes U;
    ASSERT_EQ(0, run(0, U));
    ASSERT_TRUE(ref::forward(T) == U);
    const int64_t total = book.calls;
    for (int64_t k = 1; k <= total; ++k) {
      ASSERT_EQ(-2, run(k, U)) << "failing request " << k;
      EXPECT_EQ(0, book.live_blocks) << "failing request " << k;
      EXPECT_EQ(0, book.bad_releases);
      EXPECT_TRUE(Bytes(n, 0x5c) == U) << "output written before the failure, request " << k;
    }
  }
}

// The unsigned forward, failing each of its allocations in turn: it reports
// the failure, releases everything, and leaves T and U as they were, in place
// and overlapping too; with nothing failing, the 32-bit form's bytes. Inputs
// several levels deep (some with levels that allocate their own vectors),
// every reduced string sorted by doubling (to the end and stopped early), a
// name level sorted by doubling for want of room on its own, and the
// threaded form on an input its sweeps split.
TEST_F(ForwardMemory, UnsignedEveryAllocationFailureIsClean) {
  std::mt19937 rng(10);
  struct Case {
    std::string what;
    Bytes T;
    bwts::name_sort how;
    int32_t threads;  // 1: bwts_forward_u32, else the _mt form
    int layouts;      // the first this many of: apart, in place, U = T + 1, T = U + 1
  };
  std::vector<Case> cases;
  for (const Bytes &T : failure_inputs())
    cases.push_back({"deep", T, bwts::name_sort::automatic, (int32_t)(1 + cases.size() % 2), 4});
  for (const bwts::name_sort how : {bwts::name_sort::by_doubling, bwts::name_sort::doubling_stopped}) {
    cases.push_back({"fibonacci by doubling", ref::fibonacci(600), how, 1, 4});
    cases.push_back({"wide names by doubling", ref::wide_name_alphabet(rng, 700), how, 2, 4});
  }
  cases.push_back({"wide names, threaded", ref::wide_name_alphabet(rng, 1 << 18),
                   bwts::name_sort::automatic, 3, 3});
  for (const Case &c : cases) {
    const int64_t n = (int64_t)c.T.size();
    bwts::g_name_sort = c.how;
    Bytes want((size_t)n);
    std::vector<int32_t> SA32((size_t)n);
    ASSERT_EQ(BWTS_OK, bwts_forward(c.T.data(), want.data(), SA32.data(), (int32_t)n));
    for (int layout = 0; layout < c.layouts; ++layout) {
      SCOPED_TRACE(c.what + " n=" + std::to_string(n) + " layout " + std::to_string(layout) +
                   ", threads " + std::to_string(c.threads));
      Bytes arena;
      uint8_t *t = nullptr, *u = nullptr;
      auto run = [&](int64_t fail_at) {
        arena.assign((size_t)(2 * n + 4), 0);
        for (size_t i = 0; i < arena.size(); ++i) arena[i] = static_cast<uint8_t>(0xc3 ^ (i * 7));
        t = arena.data() + 1 + (layout == 3 ? 1 : 0);
        u = layout == 0 ? arena.data() + n + 3 : layout == 1 ? t : layout == 2 ? t + 1 : t - 1;
        std::memcpy(t, c.T.data(), (size_t)n);
        std::vector<uint32_t> SA((size_t)n, 0x80000000u);
        restart(fail_at);
        return c.threads == 1 ? bwts_forward_u32(t, u, SA.data(), n)
                              : bwts_forward_u32_mt(t, u, SA.data(), n, c.threads);
      };
      ASSERT_EQ(BWTS_OK, run(0));
      ASSERT_TRUE(want == Bytes(u, u + n)) << "wrong output under counting hooks";
      const int64_t total = book.calls;
      ASSERT_GE(total, 2) << "fewer allocations than the byte level needs";
      ASSERT_EQ(0, book.live_blocks);
      for (int64_t k = 1; k <= total; ++k) {
        SCOPED_TRACE("failing request " + std::to_string(k) + " of " + std::to_string(total));
        ASSERT_EQ(BWTS_ERROR_MEMORY, run(k));
        EXPECT_EQ(0, book.live_blocks) << "blocks leaked";
        EXPECT_EQ(0, book.live_bytes);
        EXPECT_EQ(0, book.bad_releases);
        EXPECT_LE(book.calls, k + 1) << "kept allocating after a failure";
        // The whole arena as it was: T intact, and U where it is not T.
        for (size_t i = 0; i < arena.size(); ++i) {
          const uint8_t *p = arena.data() + i;
          const uint8_t was = p >= t && p < t + n ? c.T[(size_t)(p - t)] : static_cast<uint8_t>(0xc3 ^ (i * 7));
          ASSERT_EQ(was, *p) << "byte " << i << " of the arena written (T at " << (t - arena.data())
                             << ", U at " << (u - arena.data()) << ")";
        }
      }
    }
  }
}

// The unsigned forward keeps its sorting flags in a bit vector of n/8
// bytes: at most that much more heap than the 32-bit form, and within the
// bound of the whole call (5.75 n with the buffers in place: 0.75 n of heap).
TEST_F(ForwardMemory, UnsignedPeakHeapStaysWithinItsBound) {
  std::mt19937 rng(5);
  struct Case {
    const char *what;
    Bytes T;
  };
  const Case cases[] = {
      {"random bytes", ref::random_bytes(rng, 1 << 20, 256)},
      {"english text", ref::text(rng, 1 << 20)},
      {"wide names", ref::wide_name_alphabet(rng, 1 << 20)},
  };
  for (const Case &c : cases) {
    const int64_t n = (int64_t)c.T.size();
    Bytes U((size_t)n);
    std::vector<int32_t> SA32((size_t)n);
    std::vector<uint32_t> SA((size_t)n);
    restart();
    ASSERT_EQ(BWTS_OK, bwts_forward(c.T.data(), U.data(), SA32.data(), (int32_t)n));
    const int64_t narrow = book.peak_bytes;
    restart();
    ASSERT_EQ(BWTS_OK, bwts_forward_u32(c.T.data(), U.data(), SA.data(), n));
    EXPECT_EQ(0, book.live_blocks);
    std::printf("[ peak     ] %-13s n=%lld unsigned peak=%lld bytes, %.4f n (32-bit: %.4f n)\n", c.what,
                (long long)n, (long long)book.peak_bytes, (double)book.peak_bytes / (double)n,
                (double)narrow / (double)n);
    EXPECT_LE(book.peak_bytes, narrow + n / 8 + 64 * 1024) << c.what;
    EXPECT_LE(book.peak_bytes, (int64_t)(0.75 * (double)n) + 64 * 1024) << c.what;
  }
}

TEST_F(ForwardMemory, ShortInputsAndArgumentErrorsAllocateNothing) {
  uint8_t T[2] = {'b', 'a'}, U[2] = {0, 0};
  int32_t SA[2] = {0, 0};
  EXPECT_EQ(0, bwts_forward(T, U, SA, 0));
  EXPECT_EQ(0, bwts_forward(T, U, SA, 1));
  EXPECT_EQ(-1, bwts_forward(T, U, nullptr, 2));
  EXPECT_EQ(-1, bwts_forward(T, U, SA, -3));
  EXPECT_EQ(0, book.calls);
  EXPECT_EQ(0, bwts_forward(T, U, SA, 2));
  EXPECT_GT(book.calls, 0);
  EXPECT_EQ(0, book.live_blocks);
}

// Whole pages of block [at, at + bytes) that are resident.
size_t resident_pages(const void *at, size_t bytes) {
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE), a = reinterpret_cast<uintptr_t>(at);
  const uintptr_t lo = (a + page - 1) & ~(page - 1), hi = (a + bytes) & ~(page - 1);
  if (lo >= hi) return 0;
  std::vector<unsigned char> in((hi - lo) / page);
  if (mincore(reinterpret_cast<void *>(lo), hi - lo, in.data()) != 0) return (size_t)-1;
  return (size_t)std::count_if(in.begin(), in.end(), [](unsigned char x) { return x & 1; });
}

// The byte level's type vectors give their pages back while the reduced
// string is sorted, the deepest point of the memory use, so that the memory
// bound holds: at level 1 the only whole pages of their block still resident
// are those the level below takes (its two vectors, 2 B(m) bytes, from the
// front) and the reduced factor bits (at most B(n/2) bytes, after the
// vectors). The block is the second zero-filled one, after the factor bits.
TEST_F(ForwardMemory, TypeVectorsGiveTheirPagesBackWhileNamesAreSorted) {
  std::mt19937 rng(21);
  const int32_t n = 1 << 21;
  const Bytes T = ref::text(rng, n);
  struct Seen {
    int32_t n;
    bool reached = false;
    size_t pages = 0, resident = 0, allowed = 0;
  } seen{n};
  auto at_level = [](void *user, int32_t phase, int32_t level, int32_t length) {
    Seen &s = *static_cast<Seen *>(user);
    if (phase != BWTS_PHASE_SORT || level != 1) return;
    s.reached = true;
    ASSERT_GE(book.zalloc_blocks.size(), 2u);
    const alloc_book::Block &v = book.zalloc_blocks[1];
    ASSERT_LE(2 * (size_t)bwts::bits_alloc_bytes(s.n), v.bytes);
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    s.pages = v.bytes / page - 1;
    s.resident = resident_pages(v.at, v.bytes);
    // Pages that hold any of those bytes: the two parts, each cut by pages.
    // (The room for the reduced factor bits is counted whole: the counting
    // hooks fill blocks themselves.)
    s.allowed = (2 * (size_t)bwts::bits_alloc_bytes(length) +
                 (size_t)bwts::bits_alloc_bytes(s.n / 2)) / page + 4;
  };
  Bytes U(n);
  std::vector<int32_t> SA(n);
  ASSERT_EQ(BWTS_OK, bwts_forward_progress(T.data(), U.data(), SA.data(), n, at_level, &seen));
  ASSERT_TRUE(seen.reached) << "the text did not reach level 1";
  EXPECT_GT(seen.pages, 100u);
  EXPECT_LT(seen.allowed, seen.pages * 2 / 3) << "the test cannot tell";
  EXPECT_LE(seen.resident, seen.allowed) << "of " << seen.pages << " whole pages of the block";
}

TEST_F(ForwardMemory, PeakHeapStaysWithinBitVectors) {
  std::mt19937 rng(4);
  struct Case {
    const char *what;
    Bytes T;
  };
  const Case cases[] = {
      {"random bytes", ref::random_bytes(rng, 1 << 20, 256)},
      {"english text", ref::text(rng, 1 << 20)},
      {"one byte", Bytes(1 << 20, 'x')},
      {"(ab)^k", ref::power(ref::bytes("ab"), 1 << 20)},
      {"fibonacci", ref::fibonacci(1 << 20)},
  };
  for (const Case &c : cases) {
    const int32_t n = (int32_t)c.T.size();
    Bytes U(n);
    std::vector<int32_t> SA(n);
    restart();
    ASSERT_EQ(0, bwts_forward(c.T.data(), U.data(), SA.data(), n));
    EXPECT_EQ(0, book.live_blocks);
    const double ratio = (double)book.peak_bytes / n;
    std::printf("[ peak     ] %-13s n=%d peak=%lld bytes, %.4f n\n", c.what, n,
                (long long)book.peak_bytes, ratio);
    EXPECT_LE(book.peak_bytes, (int64_t)(0.75 * n) + 64 * 1024) << c.what;
  }
}

// Many distinct second-level names leave SA no spare room for that level's
// bucket table: that level is sorted by doubling instead, and the heap stays
// within the bit vectors' bound like every other input.
TEST_F(ForwardMemory, PeakHeapWithAWideAlphabetOfNamesStaysWithinTheStatedBound) {
  std::mt19937 rng(8);
  const int32_t n = 1 << 20;
  const Bytes T = ref::wide_name_alphabet(rng, n);
  Bytes U(n);
  std::vector<int32_t> SA(n);
  restart();
  ASSERT_EQ(0, bwts_forward(T.data(), U.data(), SA.data(), n));
  EXPECT_EQ(0, book.live_blocks);
  std::printf("[ peak     ] wide names    n=%d peak=%lld bytes, %.4f n\n", n,
              (long long)book.peak_bytes, (double)book.peak_bytes / n);
  EXPECT_LE(book.peak_bytes, (int64_t)(0.75 * n) + 64 * 1024);
  bwts::reset_alloc_hooks();
  Bytes back(n);
  ASSERT_EQ(0, bwts_inverse(U.data(), back.data(), SA.data(), n));
  EXPECT_TRUE(back == T) << "the round trip through the table's level lost the input";
}

// The same counting hooks, around the inverse.
class InverseMemory : public ForwardMemory {};

// The inverse never fails for lack of memory: whichever of its tables cannot
// be had, it falls back to the plain walk, which needs LF intact (the
// segmented walk's visited marks undone, at the sign bit of either width) and
// must still clear every row. The unsigned 32-bit work array (width 0 here)
// cannot undo its marks: it asks for all its tables, cycle records
// included, in one block before it walks, and without it walks the plain
// chains from the start. Both walks of one thread, forced, at every length.
TEST_F(InverseMemory, EveryAllocationFailureFallsBackToThePlainWalk) {
  std::mt19937 rng(6);
  // 1023 takes the plain walk anyway; 8193 and 16385 have a partial last
  // block of rows right at the size of the row-to-symbol table; 32768 is
  // where the two-row walk may start to pay.
  for (const bwts::walk_choice walk : {bwts::walk_choice::one_row, bwts::walk_choice::two_rows})
  for (size_t n : {2, 1023, 1024, 4113, 8193, 16385, 32768, 70001}) {
    const WalkScope forced(walk);
    const bool two = walk == bwts::walk_choice::two_rows;
    const Bytes inputs[] = {
        Bytes(n, 'a'),  // every row its own cycle, never reached from a sample
        ref::power(ref::bytes("ab"), n),
        ref::fibonacci(n),
        ref::text(rng, n),
        ref::random_bytes(rng, n, 256),
    };
    for (const Bytes &x : inputs) {
      const int32_t n32 = (int32_t)n;
      Bytes L(n);
      std::vector<int32_t> SA(n);
      restart();
      ASSERT_EQ(BWTS_OK, bwts_forward(x.data(), L.data(), SA.data(), n32));
      for (int width : {32, 64, 0})
      for (bool in_place : {false, true}) {
        SCOPED_TRACE(std::string(two ? "two-row" : "one-row") + " n=" + std::to_string(n) +
                     (in_place ? " in place" : " separate") + " width " +
                     std::to_string(width) + " starting " +
                     ref::str(Bytes(x.begin(), x.begin() + std::min<size_t>(n, 8))));
        // Each width's work array; left is the count of its entries not -1.
        std::vector<int32_t> work32;
        std::vector<int64_t> work64;
        std::vector<uint32_t> workU;
        int64_t left = 0;
        auto run = [&](int64_t fail_at, Bytes &out) {
          Bytes in = L;
          out.assign(n, 0xee);
          if (in_place) out = L;
          const uint8_t *src = in_place ? out.data() : in.data();
          work32.assign(width == 32 ? n : 0, 0x5a5a5a5a);
          work64.assign(width == 64 ? n : 0, 0x5a5a5a5a5a5a5a5a);
          workU.assign(width == 0 ? n : 0, 0x5a5a5a5a);
          restart(fail_at);
          const int64_t status =
              width == 32   ? bwts_inverse(src, out.data(), work32.data(), n32)
              : width == 64 ? bwts_inverse64(src, out.data(), work64.data(), (int64_t)n)
                            : bwts_inverse_u32(src, out.data(), workU.data(), (int64_t)n);
          left = std::count_if(work32.begin(), work32.end(), [](int32_t v) { return v != -1; }) +
                 std::count_if(work64.begin(), work64.end(), [](int64_t v) { return v != -1; }) +
                 std::count_if(workU.begin(), workU.end(), [](uint32_t v) { return v != UINT32_MAX; });
          return status;
        };
        Bytes out;
        ASSERT_EQ(BWTS_OK, run(0, out));
        ASSERT_TRUE(x == out);
        const int64_t total = book.calls;
        ASSERT_EQ(0, book.live_blocks);
        // Both tables for the segmented walk, none for the plain one, and
        // the pair table first when steps take two rows; the unsigned work
        // array's one block.
        ASSERT_EQ(n < 1024 ? 0 : width == 0 ? 1 : two ? 3 : 2, total);
        for (int64_t k = 1; k <= total; ++k) {
          SCOPED_TRACE("failing request " + std::to_string(k));
          ASSERT_EQ(BWTS_OK, run(k, out));
          ASSERT_TRUE(x == out) << "wrong output from the fallback";
          EXPECT_EQ(k, book.calls) << "kept allocating after a failure";
          EXPECT_EQ(0, book.live_blocks) << "blocks leaked";
          EXPECT_EQ(0, book.bad_releases);
          ASSERT_EQ(0, left) << "work entries not -1";
        }
      }
    }
  }
}

// One thread takes two rows a step only once the work array outgrows its
// share of the cache (a figure the system's cache gives, the same at every
// call): below it, text whose pairs would pay asks for no pair table.
TEST_F(InverseMemory, PairTableOnlyPastTheCacheShare) {
  const int64_t share = bwts::two_row_min_bytes();
  ASSERT_GT(share, 0);
  ASSERT_EQ(share, bwts::two_row_min_bytes());
  std::mt19937 rng(8);
  for (size_t n : {(size_t)bwts::kPairMin, size_t{1} << 18}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    const Bytes x = ref::text(rng, n);
    Bytes L(n), out(n);
    std::vector<int32_t> work(n);
    ASSERT_EQ(BWTS_OK, bwts_forward(x.data(), L.data(), work.data(), (int32_t)n));
    restart();
    ASSERT_EQ(BWTS_OK, bwts_inverse(L.data(), out.data(), work.data(), (int32_t)n));
    ASSERT_TRUE(x == out);
    // The segmented walk's two blocks, and the pair table before them.
    EXPECT_EQ((int64_t)n * 4 >= share ? 3 : 2, book.calls);
  }
}

// The unsigned work array on two threads: the per-thread counts of LF, then
// the walk's block. Without the counts LF is built on one thread and the
// walk still shares its work; without the block the plain walk runs. And its
// heap: the walk's block alone, which holds per sample its staging position
// (8 bytes), four words and a cycle record (16), a link per chunk of 1 KiB
// (8 bytes) and the streams' spill: below n/6 beside the spill. A random
// string of four letters has few cycles, a repeated byte one per row, so
// that the rows no sample reaches are many.
TEST_F(InverseMemory, UnsignedWorkOnTwoThreadsFallsBackAndKeepsItsTablesSmall) {
  std::mt19937 rng(14);
  const size_t n = 1 << 18;
  const Bytes inputs[] = {ref::random_bytes(rng, n, 4), ref::text(rng, n), Bytes(n, 'q')};
  for (const Bytes &L : inputs) {
    SCOPED_TRACE("starting " + ref::str(Bytes(L.begin(), L.begin() + 8)));
    std::vector<int32_t> work32(n);
    Bytes want(n);
    ASSERT_EQ(BWTS_OK, bwts_inverse(L.data(), want.data(), work32.data(), (int32_t)n));
    std::vector<uint32_t> work(n);
    Bytes out;
    auto run = [&](int64_t fail_at) {
      out.assign(n, 0xee);
      std::fill(work.begin(), work.end(), 7u);
      restart(fail_at);
      EXPECT_EQ(BWTS_OK, bwts_inverse_u32_mt(L.data(), out.data(), work.data(), (int64_t)n, 2));
      EXPECT_TRUE(std::all_of(work.begin(), work.end(), [](uint32_t v) { return v == UINT32_MAX; }));
      EXPECT_EQ(0, book.live_blocks) << "blocks leaked";
      EXPECT_EQ(0, book.bad_releases);
    };
    run(0);
    ASSERT_TRUE(want == out);
    ASSERT_EQ(2, book.calls);
    const int64_t spill = 2 * 48 * (1024 + 8);
    std::printf("[ peak     ] unsigned work n=%zu: %lld bytes, %.4f n beside the spill\n", n,
                (long long)book.peak_bytes, (double)(book.peak_bytes - spill) / n);
    EXPECT_LE(book.peak_bytes, (int64_t)(n / 6) + spill);
    for (int64_t k = 1; k <= 2; ++k) {
      SCOPED_TRACE("failing request " + std::to_string(k));
      run(k);
      ASSERT_TRUE(want == out) << "wrong output from the fallback";
      EXPECT_EQ(2, book.calls);
    }
  }
}

}  // namespace

// Giving pages back must leave every byte of the range zero and the bytes
// around it as they were, whatever the range's alignment, and the range
// must stay writable.
TEST(ZeroRelease, ZeroesExactlyTheRangeAtEveryAlignment) {
  const size_t page = 4096;
  std::vector<uint8_t> arena(6 * page + 64);
  for (size_t offset : {(size_t)0, (size_t)1, page - 1, page, page + 7}) {
    for (size_t bytes : {(size_t)0, (size_t)1, page - 1, page, page + 1, 3 * page + 17, 5 * page}) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", bytes " + std::to_string(bytes));
      // Aligned to a page, so that the offsets above land where they say.
      uint8_t *base = reinterpret_cast<uint8_t *>(
          (reinterpret_cast<uintptr_t>(arena.data()) + page - 1) & ~(uintptr_t)(page - 1));
      if (base + offset + bytes + 1 > arena.data() + arena.size()) continue;
      std::fill(arena.begin(), arena.end(), 0xa5);
      bwts::mem_zero_release(base + offset, bytes);
      for (uint8_t *p = arena.data(); p < arena.data() + arena.size(); ++p) {
        const bool inside = p >= base + offset && p < base + offset + bytes;
        ASSERT_EQ(inside ? 0 : 0xa5, *p) << "at " << (p - (base + offset));
      }
      std::fill(base + offset, base + offset + bytes, 0x3c);
      ASSERT_TRUE(std::all_of(base + offset, base + offset + bytes, [](uint8_t x) { return x == 0x3c; }));
    }
  }
}

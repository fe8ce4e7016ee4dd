// The inverse on several threads: the output must not depend on the thread
// count, on the width of the index type, on threads that fail to start, nor
// on memory that cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bwts.h"
#include "inverse/stage.h"
#include "inverse/tables.h"
#include "lib/alloc.h"
#include "lib/threads.h"
#include "support/alloc_book.h"
#include "support/calls.h"
#include "support/thread_starts.h"
#include "support/generators.h"
#include "support/reference.h"

namespace {

using ref::Bytes;

using calls::inverse_call;

// width 32 or 64: which entry point decodes.
Bytes inverse_mt(const Bytes &L, int32_t threads, bool in_place, int width = 32) {
  return width == 64 ? calls::inverse_w<int64_t>(L, threads, in_place)
                     : calls::inverse_w<int32_t>(L, threads, in_place);
}

constexpr int kWidths[] = {32, 64};

// Lengths where a thread count starts to pay (16 sample blocks of 256 rows a
// thread), around whole staging chunks (one per lane of each thread, and the
// rest's: the spill area is then just full) and sample blocks (in the first
// slice of rows that the scan for unreached rows takes, and past it), and one
// long enough for three threads to take many chunks each.
std::vector<int32_t> lengths() {
  std::vector<int32_t> v = {1, 2, 1023, 1024, 1025};
  for (int32_t threads : {2, 3, 4})
    for (int32_t d : {-1, 0, 1, 300}) v.push_back(((threads * 16) << bwts::kSampleShift) + d);
  for (int32_t chunks : {49, 97, 145})
    for (int32_t d : {-1, 0, 1}) v.push_back((chunks << bwts::kChunkShift) + d);
  for (int32_t block : {200, 300}) {
    const int32_t row = bwts::sample_row(block);
    for (int32_t n : {row, row + 1, (block + 1) << bwts::kSampleShift}) v.push_back(n);
  }
  v.push_back(300007);
  return v;
}

std::vector<Bytes> shapes(std::mt19937 &rng, size_t n) {
  return {
      Bytes(n, 'a'),
      ref::power(ref::bytes("abcab"), n),
      ref::fibonacci(n),
      ref::thue_morse(n),
      ref::period_doubling(n),
      ref::decreasing(n),
      ref::runs(rng, n, 3, 50),
      ref::tiny_factors(rng, n),
      ref::lyndon_runs_random(rng, n),
      ref::text(rng, n),
      ref::random_bytes(rng, n, 256),
  };
}

// Each shape's transform decodes the same with 1, 2 and 3 threads, separate
// or in place, with 32-bit and with 64-bit indices; the shape itself, read as
// a transformed string, decodes the same too (its cycles are of another
// make). Every core (0) is tried on one input further down.
TEST(Threads, EveryThreadCountAndWidthGivesTheSameOutput) {
  std::mt19937 rng(7);
  for (int32_t n : lengths()) {
    for (const Bytes &x : shapes(rng, (size_t)n)) {
      SCOPED_TRACE("n=" + std::to_string(n) + " starting " +
                   ref::str(Bytes(x.begin(), x.begin() + std::min<size_t>(12, x.size()))));
      const Bytes L = calls::forward(x), plain = calls::inverse(x);
      for (int width : kWidths) {
        for (int32_t threads : {1, 2, 3}) {
          SCOPED_TRACE("threads=" + std::to_string(threads) + " width=" + std::to_string(width));
          ASSERT_TRUE(x == inverse_mt(L, threads, false, width));
          ASSERT_TRUE(x == inverse_mt(L, threads, true, width));
          ASSERT_TRUE(plain == inverse_mt(x, threads, false, width));
        }
      }
    }
  }
}

// Rows that no sample reaches are looked for only in slices of 64 Ki rows
// known to hold some. Here the one-byte factor "m" is the only such cycle,
// and its row is the first of a slice after one all walked: "m" then a
// Lyndon word with exactly that many bytes below 'm' and others above it.
TEST(Threads, UnsampledCycleJustPastAWalkedSlice) {
  std::mt19937 rng(11);
  for (int32_t row : {1 << 16, 2 << 16}) {
    ASSERT_FALSE(bwts::is_sample(row)) << "the fixture needs an unsampled row " << row;
    Bytes x = {'m', 'a'};  // 'a' once, first: the rest makes a Lyndon word
    for (int32_t below = 1; below < row; ++below) x.push_back((uint8_t)('b' + rng() % 11));
    for (int i = 0; i < 30000; ++i) x.push_back((uint8_t)('n' + rng() % 13));
    std::shuffle(x.begin() + 2, x.end(), rng);
    const Bytes L = calls::forward(x);
    for (int width : kWidths)
      for (int32_t threads : {1, 2, 3}) {
        ASSERT_TRUE(x == inverse_mt(L, threads, false, width))
            << "row " << row << ", threads " << threads << ", width " << width;
      }
  }
}

using thread_starts::counting_start;
using thread_starts::failing_start;
using thread_starts::flaky_start;
using thread_starts::starts;
using thread_starts::StartScope;

// Threads really start where they pay, and not for small inputs; one that
// cannot start leaves its share to the caller, who still does it all.
TEST(Threads, ThreadsThatCannotStartCostNothingButTime) {
  std::mt19937 rng(3);
  const Bytes x = ref::text(rng, 200000), L = calls::forward(x);
  {
    StartScope s(counting_start);
    ASSERT_TRUE(x == inverse_mt(L, 3, false));
    EXPECT_GE(starts, 2);
    starts = 0;
    ASSERT_TRUE(x == inverse_mt(L, 0, true)) << "every core";
    starts = 0;
    ASSERT_TRUE(x == inverse_mt(L, 1, false));
    EXPECT_EQ(0, starts) << "one thread asked, but more started";
    ASSERT_TRUE(ref::bytes("banana") == inverse_mt(ref::bytes("annbaa"), 3, false));
    EXPECT_EQ(0, starts) << "threads started for six bytes";
  }
  for (bwts::thread_start_fn f : {flaky_start, failing_start}) {
    StartScope s(f);
    for (int width : kWidths)
      for (int32_t threads : {2, 3, 5}) {
        ASSERT_TRUE(x == inverse_mt(L, threads, false, width)) << threads << " width " << width;
        ASSERT_TRUE(x == inverse_mt(L, threads, true, width)) << threads << " width " << width;
      }
    EXPECT_GT(starts, 0);
  }
}

// The n-th allocation fails, every later one too: the per-thread counts (LF
// is then built on one thread), the walk's tables, or the cycle records,
// after which the plain walk must find its marks undone.
TEST(Threads, WithoutItsTablesTheThreadedInverseStillDecodes) {
  std::mt19937 rng(5);
  for (const Bytes &x : {ref::text(rng, 150000), ref::thue_morse(150000)}) {
    const Bytes L = calls::forward(x);
    for (int width : kWidths)
      for (int64_t fail : {1, 2, 3}) {
        Bytes a, b;
        int64_t calls;
        {
          alloc_book::Scope book;
          alloc_book::restart(0, fail);
          a = inverse_mt(L, 3, false, width);
          b = inverse_mt(L, 2, true, width);
          calls = alloc_book::book.calls;
          EXPECT_EQ(0, alloc_book::book.live_blocks) << "blocks leaked";
        }
        EXPECT_GE(calls, fail) << "the allocation meant to fail was never asked for";
        ASSERT_TRUE(x == a) << "failing allocation " << fail << ", width " << width;
        ASSERT_TRUE(x == b) << "failing allocation " << fail << ", width " << width;
      }
  }
}

template <class I>
void expect_negative_thread_count_refused() {
  uint8_t in[3] = {'c', 'b', 'a'}, out[3] = {7, 7, 7};
  I work[3] = {5, 5, 5};
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, inverse_call(in, out, work, 3, -1));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, inverse_call(nullptr, out, work, 3, 2));
  EXPECT_EQ(std::vector<uint8_t>(3, 7), std::vector<uint8_t>(out, out + 3));
  EXPECT_EQ(std::vector<I>(3, 5), std::vector<I>(work, work + 3));
}

TEST(Threads, NegativeThreadCountIsAnArgumentError) {
  expect_negative_thread_count_refused<int32_t>();
  expect_negative_thread_count_refused<int64_t>();
}

}  // namespace

// The forward transform on several threads: the same bytes (and the same SA
// contents) as on one, whatever the thread count, the buffer layout, the
// width, and wherever the parts are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/by_width.h"
#include "bits/bits.h"
#include "bwts.h"
#include "forward/forward.h"
#include "lib/alloc.h"
#include "lib/parts.h"
#include "lib/team.h"
#include "lib/threads.h"
#include "support/alloc_book.h"
#include "support/calls.h"
#include "support/generators.h"
#include "support/reference.h"
#include "support/thread_starts.h"

namespace {

using ref::Bytes;

constexpr size_t kN = 200000;  // several parts per sweep at the top levels

// Factors that start exactly at the cuts of 2..6 parts, give or take shift:
// each stretch starts with its own smallest byte, smaller than every byte
// before it, and so opens a factor.
Bytes factors_at_cuts(std::mt19937 &rng, int32_t shift) {
  std::vector<int32_t> cuts;
  for (int parts = 2; parts <= 6; ++parts)
    for (int t = 1; t < parts; ++t)
      cuts.push_back(bwts::part_start<int32_t>((int32_t)kN, t, parts, 64) + shift);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  Bytes T(kN);
  int lowest = 2 + (int)cuts.size();
  size_t next = 0;
  for (size_t i = 0; i < kN; ++i) {
    if (i == 0 || (next < cuts.size() && (int32_t)i == cuts[next])) {
      if (i) ++next;
      T[i] = (uint8_t)(--lowest);
    } else {
      T[i] = (uint8_t)(40 + rng() % 20);
    }
  }
  return T;
}

// Text with runs of one letter that end just before, at and past the cuts
// of two and three parts: a type inside such a run is decided past the cut.
Bytes runs_across_cuts(std::mt19937 &rng) {
  Bytes T = ref::text(rng, kN);
  for (int parts : {2, 3}) {
    for (int t = 1; t < parts; ++t) {
      const int32_t cut = bwts::part_start<int32_t>((int32_t)kN, t, parts, 64);
      for (int32_t end : {cut - 1, cut, cut + 1, cut + 700})
        for (int32_t i = end - 300; i < end; ++i) T[i] = (uint8_t)('e' + (end - cut) % 3);
    }
  }
  return T;
}

struct Input {
  std::string what;
  Bytes T;
};

std::vector<Input> inputs() {
  std::mt19937 rng(12);
  Bytes one_factor = ref::random_bytes(rng, kN, 200, 50);
  one_factor[0] = 10;  // the only smallest byte, first: one factor spans all
  Bytes ramp(kN);      // one factor too, and every position inside a run
  for (size_t i = 0; i < kN; ++i) ramp[i] = (uint8_t)(i * 256 / kN);
  return {
      {"random", ref::random_bytes(rng, kN, 256)},
      {"random over 4", ref::random_bytes(rng, kN, 4)},
      {"text", ref::text(rng, kN)},
      {"fibonacci", ref::fibonacci(kN)},
      {"thue-morse", ref::thue_morse(kN)},
      {"runs", ref::runs(rng, kN, 3, 5000)},
      {"wide name alphabet", ref::wide_name_alphabet(rng, kN)},
      {"tiny factors", ref::tiny_factors(rng, kN)},
      {"tiny factors abc", ref::tiny_factors_abc(rng, kN)},
      {"decreasing", ref::decreasing(kN)},
      {"one factor", one_factor},
      {"one rising ramp", ramp},
      {"one letter", Bytes(kN, 'q')},
      {"factors at the cuts", factors_at_cuts(rng, 0)},
      {"factors one before the cuts", factors_at_cuts(rng, -1)},
      {"factors one after the cuts", factors_at_cuts(rng, 1)},
      {"runs across the cuts", runs_across_cuts(rng)},
  };
}

// Any width; threads < 0 runs with the default parameters.
template <class W>
int64_t call(const uint8_t *T, uint8_t *U, W *SA, bwts::by_width::length_t<W> n,
             int32_t threads) {
  const bwts_params p = calls::with_threads(threads);
  return bwts::by_width::forward(T, U, SA, n, threads < 0 ? nullptr : &p);
}

// Output and SA of one run; threads < 0 takes the default parameters. Layout:
// 0 disjoint, 1 in place, 2 U one byte after T.
template <class Idx>
std::pair<Bytes, std::vector<Idx>> run(const Bytes &T, int32_t threads, int layout) {
  const size_t n = T.size();
  Bytes arena(2 * n + 2, 0x5a);
  uint8_t *t = arena.data(), *u = layout == 0 ? t + n + 1 : layout == 1 ? t : t + 1;
  std::memcpy(t, T.data(), n);
  std::vector<Idx> SA(n, -7);
  EXPECT_EQ(BWTS_OK, call(t, u, SA.data(), (Idx)n, threads));
  return {Bytes(u, u + n), SA};
}

template <class Idx>
void check_every_thread_count() {
  for (const Input &in : inputs()) {
    SCOPED_TRACE(in.what + (sizeof(Idx) == 8 ? ", 64-bit" : ", 32-bit"));
    for (int layout : {0, 1, 2}) {
      SCOPED_TRACE("layout " + std::to_string(layout));
      const auto want = run<Idx>(in.T, -1, layout);
      for (int32_t threads : {1, 2, 3, 0}) {
        const auto got = run<Idx>(in.T, threads, layout);
        ASSERT_TRUE(want.first == got.first) << "output differs, threads " << threads;
        ASSERT_TRUE(want.second == got.second) << "SA differs, threads " << threads;
      }
    }
  }
}

TEST(ForwardThreads, EveryThreadCountGivesTheSameOutput32) { check_every_thread_count<int32_t>(); }
TEST(ForwardThreads, EveryThreadCountGivesTheSameOutput64) { check_every_thread_count<int64_t>(); }

// Block scans on blocks far smaller than the input's: lowered for one
// scope, so that every stretch of a scan, however short, crosses blocks.
// With fixed, every thread takes its own share of each block, however the
// threads are scheduled.
struct BlockScope {
  BlockScope(int64_t share, int64_t least, bool fixed = false) {
    bwts::g_blocks = {share, least};
    bwts::g_team_fixed_shares = fixed;
  }
  ~BlockScope() {
    bwts::g_blocks = saved;
    bwts::g_team_fixed_shares = false;
  }
  bwts::block_sizes saved = bwts::g_blocks;
};

// The byte level's first pass in blocks of a few entries per thread up to
// hundreds, on two to four threads and at every width: the output and SA of
// one thread. Shares of one to three entries put the seams between the
// threads' shares and between blocks at every entry; marks of unsigned
// entries are bits that neighbouring threads' slots share.
TEST(ForwardThreads, BlockScansGiveTheSameOutput) {
  std::vector<Input> all = inputs();
  struct Sizes {
    int64_t share, least;
    bool fixed;
  };
  for (const Sizes &z : {Sizes{1, 1, false}, {3, 2, true}, {300, 40, false}, {300, 40, true}}) {
    const int64_t share = z.share;
    BlockScope blocks(share, z.least, z.fixed);
    for (size_t i = 0; i < all.size(); ++i) {
      // The tiniest blocks on the start of a few inputs: each costs the
      // barriers.
      if (share < 100 && i % 4 != 0) continue;
      Input in = all[i];
      if (share < 100) in.T.resize(6000);
      SCOPED_TRACE(in.what + ", shares of " + std::to_string(share) +
                   (z.fixed ? ", fixed" : ", claimed"));
      const auto want = run<int32_t>(in.T, 1, 0);
      for (int32_t threads : {2, 3, 4}) {
        const auto got = run<int32_t>(in.T, threads, 0);
        ASSERT_TRUE(want.first == got.first) << "output differs, threads " << threads;
        ASSERT_TRUE(want.second == got.second) << "SA differs, threads " << threads;
        const auto got64 = run<int64_t>(in.T, threads, 1);
        ASSERT_TRUE(want.first == got64.first) << "64-bit output differs, threads " << threads;
        const auto got32 = run<uint32_t>(in.T, threads, 2);
        ASSERT_TRUE(want.first == got32.first) << "unsigned output differs, threads " << threads;
      }
    }
  }
}

// A team whose threads cannot all start takes the blocks with those that did.
TEST(ForwardThreads, BlockScansWithThreadsThatCannotStart) {
  std::mt19937 rng(31);
  const Bytes T = ref::text(rng, kN);
  const auto want = run<int32_t>(T, 1, 0);
  BlockScope blocks(200, 1, true);
  for (bwts::thread_start_fn f : {thread_starts::flaky_start, thread_starts::failing_start}) {
    thread_starts::StartScope s(f);
    for (int32_t threads : {2, 3, 5}) {
      EXPECT_TRUE(want == run<int32_t>(T, threads, 0)) << threads;
      EXPECT_TRUE(want.first == run<uint32_t>(T, threads, 1).first) << threads;
    }
  }
}

// The classification in parts, cut at every word boundary or at a few: the
// same bits as in one piece, on the table's inputs and on short ones whose
// factors and runs fall on all sides of the cuts.
TEST(ForwardThreads, ClassificationInPartsMatchesOnePiece) {
  std::mt19937 rng(4);
  std::vector<Input> all = inputs();
  for (int r = 0; r < 200; ++r) {
    const size_t n = 1 + rng() % 700;
    all.push_back({"short runs", ref::runs(rng, n, 2 + r % 3, 1 + r % 90)});
    all.push_back({"short tiny factors", ref::tiny_factors_abc(rng, n)});
  }
  for (const Input &in : all) {
    const int32_t n = (int32_t)in.T.size();
    uint8_t *fb = bwts::lyndon_factorize(in.T.data(), n);
    ASSERT_NE(nullptr, fb);
    const size_t bytes = (size_t)bwts::bits_alloc_bytes(n);
    std::vector<uint8_t> st(bytes), un(bytes);
    bwts::bwts_classify(in.T.data(), n, fb, st.data(), un.data());
    for (int32_t step : {64, 128, 64 * 97, 64 * 1024}) {
      std::vector<uint8_t> st2(bytes), un2(bytes);
      for (int32_t a = 0; a < n; a += step)
        bwts::bwts_classify_range(in.T.data(), n, fb, st2.data(), un2.data(), a,
                                  std::min(n, a + step));
      bwts::bit_assign(un2.data(), n, 1);
      EXPECT_TRUE(st == st2) << in.what << " n=" << n << ": types differ, parts of " << step;
      EXPECT_TRUE(un == un2) << in.what << " n=" << n << ": uniform bits differ, parts of " << step;
    }
    bwts::mem_free(fb);
  }
  // The threads' parts must own whole words of the bit vectors: two parts
  // sharing a word would race on it, which no output comparison shows. Their
  // words follow on without a gap, the last part's up to the word of bit n.
  for (int64_t n : {64, 65, 1000, 200000, 2147483647})
    for (int parts = 1; parts <= 64; ++parts) {
      int64_t words_end = 0;
      for (int t = 0; t < parts; ++t) {
        const int64_t a = bwts::part_start<int64_t>(n, t, parts, 64);
        ASSERT_EQ(0, a % 64) << n << " " << t << "/" << parts;
        ASSERT_LE(a, bwts::part_start<int64_t>(n, t + 1, parts, 64));
        int64_t w0, w1;
        bwts::part_words<int64_t>(n, t, parts, &w0, &w1);
        ASSERT_EQ(words_end, w0) << n << " " << t << "/" << parts;
        words_end = w1;
      }
      ASSERT_EQ((n >> 6) + 1, words_end) << n << " " << parts;
    }
}

using thread_starts::counting_start;
using thread_starts::failing_start;
using thread_starts::flaky_start;
using thread_starts::starts;
using thread_starts::StartScope;

// Threads start where the input is long, not for one thread or a short
// input; those that cannot start leave their share to the caller.
TEST(ForwardThreads, ThreadsThatCannotStartChangeNothing) {
  std::mt19937 rng(9);
  const Bytes T = ref::text(rng, kN);
  const auto want = run<int32_t>(T, -1, 0);
  {
    StartScope s(counting_start);
    EXPECT_TRUE(want == run<int32_t>(T, 3, 0));
    EXPECT_GE(starts, 2);
    starts = 0;
    EXPECT_TRUE(want == run<int32_t>(T, 1, 0));
    EXPECT_EQ(0, starts) << "one thread asked, but more started";
    EXPECT_TRUE(ref::bytes("annbaa") == run<int32_t>(ref::bytes("banana"), 3, 1).first);
    EXPECT_EQ(0, starts) << "threads started for six bytes";
  }
  for (bwts::thread_start_fn f : {flaky_start, failing_start}) {
    StartScope s(f);
    for (int32_t threads : {2, 3, 5}) {
      EXPECT_TRUE(want == run<int32_t>(T, threads, 0)) << threads;
      EXPECT_TRUE(want.first == run<int32_t>(T, threads, 1).first) << threads;
      EXPECT_TRUE(want.first == run<int64_t>(T, threads, 2).first) << threads;
    }
    EXPECT_GT(starts, 0);
  }
}

// The k-th allocation fails: the threaded call fails cleanly at every one,
// releasing all it took and leaving T and U untouched, in place too.
TEST(ForwardThreads, EveryAllocationFailureIsClean) {
  const Bytes T = ref::fibonacci(kN);  // many levels, the top ones in parts
  const auto want = run<int32_t>(T, -1, 0);
  alloc_book::Scope scope;
  const alloc_book::Book &book = alloc_book::book;
  EXPECT_TRUE(want == run<int32_t>(T, 3, 0));
  const int64_t total = book.calls;
  // The factor bits and the byte level's block, which the levels below take
  // their vectors from.
  EXPECT_GE(total, 2) << "fewer allocations than the byte level needs";
  for (int64_t fail_at = 1; fail_at <= total; ++fail_at) {
    for (int layout : {0, 1}) {
      const size_t n = T.size();
      Bytes arena(2 * n + 1, 0x5a);
      uint8_t *t = arena.data(), *u = layout == 0 ? t + n + 1 : t;
      std::memcpy(t, T.data(), n);
      std::vector<int64_t> SA(n);
      alloc_book::restart(fail_at);
      EXPECT_EQ(BWTS_ERROR_MEMORY, bwts_forward64_mt(t, u, SA.data(), (int64_t)n, 3))
          << "failing allocation " << fail_at;
      EXPECT_EQ(0, book.live_blocks) << "blocks leaked, failing allocation " << fail_at;
      EXPECT_EQ(0, book.bad_releases) << "failing allocation " << fail_at;
      EXPECT_TRUE(Bytes(t, t + n) == T) << "input damaged, failing allocation " << fail_at;
      if (layout == 0) {
        EXPECT_TRUE(Bytes(u, u + n) == Bytes(n, 0x5a)) << "output written";
      }
    }
  }
}

// Progress comes from the calling thread only, phase by phase and level by
// level, as on one thread, and the output is the same.
struct Report {
  int32_t phase, level;
  int64_t length;
  pthread_t from;
  bool operator==(const Report &o) const {
    return phase == o.phase && level == o.level && length == o.length &&
           pthread_equal(from, o.from);
  }
};
void record32(void *user, int32_t phase, int32_t level, int32_t length) {
  static_cast<std::vector<Report> *>(user)->push_back({phase, level, length, pthread_self()});
}
void record64(void *user, int32_t phase, int32_t level, int64_t length) {
  static_cast<std::vector<Report> *>(user)->push_back({phase, level, length, pthread_self()});
}

TEST(ForwardThreads, ProgressIsReportedAsOnOneThread) {
  const Bytes T = ref::fibonacci(kN);
  const size_t n = T.size();
  std::vector<Report> one, got, got64;
  Bytes U1(n), U2(n), U3(n);
  std::vector<int32_t> SA(n);
  std::vector<int64_t> SA64(n);
  ASSERT_EQ(BWTS_OK, bwts_forward_progress(T.data(), U1.data(), SA.data(), (int32_t)n, record32, &one));
  {
    StartScope s(counting_start);
    ASSERT_EQ(BWTS_OK, bwts_forward_mt_progress(T.data(), U2.data(), SA.data(), (int32_t)n, 3,
                                                record32, &got));
    EXPECT_GE(starts, 2) << "ran on one thread";
  }
  ASSERT_EQ(BWTS_OK, bwts_forward64_mt_progress(T.data(), U3.data(), SA64.data(), (int64_t)n, 2,
                                                record64, &got64));
  EXPECT_GE(one.size(), 5u);
  EXPECT_TRUE(one == got);
  EXPECT_TRUE(one == got64);
  EXPECT_TRUE(U1 == U2);
  EXPECT_TRUE(U1 == U3);
  EXPECT_EQ(BWTS_ERROR_ARGUMENT,
            bwts_forward_mt_progress(T.data(), U2.data(), SA.data(), 2, -1, record32, &got));
}

TEST(ForwardThreads, NegativeThreadCountIsAnArgumentError) {
  uint8_t in[3] = {'c', 'b', 'a'}, out[3] = {7, 7, 7};
  int32_t SA[3] = {5, 5, 5};
  int64_t SA64[3] = {5, 5, 5};
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_forward_mt(in, out, SA, 3, -1));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_forward64_mt(in, out, SA64, 3, -2));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_forward_mt(in, out, SA, 1, -1));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_forward_mt(nullptr, out, SA, 3, 2));
  EXPECT_EQ(std::vector<uint8_t>(3, 7), std::vector<uint8_t>(out, out + 3));
  EXPECT_EQ(std::vector<int32_t>(3, 5), std::vector<int32_t>(SA, SA + 3));
  EXPECT_EQ(std::vector<int64_t>(3, 5), std::vector<int64_t>(SA64, SA64 + 3));
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/by_width.h"
#include "bwts.h"
#include "inverse/stage.h"
#include "inverse/tables.h"
#include "support/calls.h"
#include "support/examples.h"
#include "support/generators.h"
#include "support/reference.h"
#include "support/walk_scope.h"

namespace {

using ref::Bytes;

using calls::forward;
using calls::inverse;
using calls::inverse64;
using calls::inverse_u32;
using calls::inverse_in_place;

// The shapes of n bytes the long-input tests walk: periodic, morphic, runs,
// text and random; tiny factors too when asked.
std::vector<Bytes> every_shape(std::mt19937 &rng, size_t n, bool tiny_factors = false) {
  std::vector<Bytes> shapes = {
      Bytes(n, 'a'),
      ref::power(ref::bytes("ab"), n),
      ref::power(ref::bytes("abcab"), n),
      ref::fibonacci(n),
      ref::thue_morse(n),
      ref::decreasing(n),
      ref::runs(rng, n, 3, 50),
      ref::text(rng, n),
  };
  if (tiny_factors) shapes.push_back(ref::tiny_factors_abc(rng, n));
  shapes.push_back(ref::random_bytes(rng, n, 2));
  shapes.push_back(ref::random_bytes(rng, n, 256));
  return shapes;
}

// x decodes from its transform, in place too and with 64-bit indices, and x
// read as a transformed string decodes to something that transforms back to
// it, the same in both widths; all of it with the one-row and with the
// two-row walk forced, whichever the length would take.
void expect_round_trips(const Bytes &x, int32_t n) {
  SCOPED_TRACE("n=" + std::to_string(n) + " starting " + ref::str(Bytes(x.begin(), x.begin() + 12)));
  const Bytes L = forward(x);
  Bytes first_y;
  for (const bwts::walk_choice walk : {bwts::walk_choice::one_row, bwts::walk_choice::two_rows}) {
    SCOPED_TRACE(walk == bwts::walk_choice::two_rows ? "two-row walk" : "one-row walk");
    const WalkScope forced(walk);
    ASSERT_TRUE(x == inverse(L));
    ASSERT_TRUE(x == inverse_in_place(L));
    ASSERT_TRUE(x == inverse64(L, false));
    ASSERT_TRUE(x == inverse64(L, true));
    ASSERT_TRUE(x == inverse_u32(L, false));
    ASSERT_TRUE(x == inverse_u32(L, true));
    const Bytes y = inverse(x);
    ASSERT_TRUE(y == inverse64(x, false));
    ASSERT_TRUE(y == inverse_u32(x, false));
    if (first_y.empty()) {
      ASSERT_TRUE(x == forward(y));
      first_y = y;
    } else {
      ASSERT_TRUE(y == first_y);
    }
  }
}

TEST(Inverse, WorkedExamples) {
  for (const ref::Example &c : ref::worked_examples()) {
    SCOPED_TRACE(c.transformed);
    EXPECT_EQ(c.plain, ref::str(inverse(ref::bytes(c.transformed))));
    EXPECT_EQ(c.plain, ref::str(inverse_in_place(ref::bytes(c.transformed))));
  }
}

// Every width refuses the same arguments.
using calls::inverse_call;

template <class W>
void expect_argument_errors_touch_nothing() {
  using I = bwts::by_width::length_t<W>;
  uint8_t in[3] = {'a', 'b', 'c'}, out[3] = {7, 7, 7};
  W work[3] = {5, 5, 5};
  struct Case {
    const uint8_t *in;
    uint8_t *out;
    W *work;
    I n;
  };
  const Case cases[] = {
      {nullptr, out, work, 3}, {in, nullptr, work, 3}, {in, out, nullptr, 3},
      {in, out, work, -1},     {nullptr, out, work, 1}, {in, out, nullptr, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(-1, inverse_call(c.in, c.out, c.work, c.n));
    EXPECT_EQ(0, std::memcmp(in, "abc", 3));
    EXPECT_EQ(std::vector<uint8_t>(3, 7), std::vector<uint8_t>(out, out + 3));
    EXPECT_EQ(std::vector<W>(3, 5), std::vector<W>(work, work + 3));
  }
}

template <class W>
void expect_short_inputs_leave_work_alone() {
  uint8_t in[1] = {'z'}, out[1] = {0};
  W work[1] = {42};
  EXPECT_EQ(0, inverse_call(in, out, work, 0));
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(W(42), work[0]);
  EXPECT_EQ(0, inverse_call(in, out, work, 1));
  EXPECT_EQ('z', out[0]);
  EXPECT_EQ(W(42), work[0]);
}

TEST(Inverse, ArgumentErrorsTouchNothing) {
  expect_argument_errors_touch_nothing<int32_t>();
  expect_argument_errors_touch_nothing<uint32_t>();
  expect_argument_errors_touch_nothing<int64_t>();
}

TEST(Inverse, ShortInputsLeaveWorkAlone) {
  expect_short_inputs_leave_work_alone<int32_t>();
  expect_short_inputs_leave_work_alone<uint32_t>();
  expect_short_inputs_leave_work_alone<int64_t>();
}

// Decodes the reference transform, so the inverse is checked independently of
// the library's forward direction.
TEST(Inverse, UndoesTheReferenceTransform) {
  std::mt19937 rng(31);
  std::vector<Bytes> inputs = ref::structured_inputs(rng);
  for (int alphabet : {1, 2, 3, 4, 256})
    for (int rep = 0; rep < 150; ++rep)
      inputs.push_back(ref::random_bytes(rng, rng() % 301, alphabet, alphabet == 256 ? 0 : 'a'));
  for (const Bytes &x : inputs) {
    const Bytes L = ref::forward(x);
    ASSERT_EQ(x, inverse(L)) << ref::str(L);
    ASSERT_EQ(x, inverse_in_place(L)) << ref::str(L);
    ASSERT_EQ(x, inverse64(L, false)) << ref::str(L);
    ASSERT_EQ(x, inverse_u32(L, false)) << ref::str(L);
  }
}

// Longer inputs, where the inverse follows its cycles in sampled segments:
// many one-row cycles (one repeated byte), many short ones (powers), a few
// long ones (random), and sizes around the switch from the plain walk.
TEST(Inverse, LongInputsOfEveryShape) {
  std::mt19937 rng(12);
  // 8193: the row-to-symbol table's last block is partial exactly when its
  // block count would reach one past the table.
  for (size_t n : {1023, 1024, 1025, 4113, 8193, 70001}) {
    for (const Bytes &x : every_shape(rng, n)) {
      expect_round_trips(x, n);
      if (HasFatalFailure()) return;
    }
  }
}

// Lengths at which the last block of rows just holds its sampled row (as its
// last row) or just misses it, and whole blocks: a lane started on a row past
// the end, or a segment that runs past it, shows here; block 300 lies in the
// second slice of 64 Ki rows and past the pair table's first block size. And
// lengths around whole staging chunks, from fewer chunks than lanes (most
// lanes then stage in the private spill area) to more.
std::vector<int32_t> sample_edge_lengths() {
  std::vector<int32_t> lengths;
  for (int32_t block : {4, 5, 6, 31, 200, 300}) {
    const int32_t row = bwts::sample_row(block);
    for (int32_t n : {row, row + 1, row + 2, block << bwts::kSampleShift,
                      (block << bwts::kSampleShift) + 1, (block + 1) << bwts::kSampleShift})
      if (n >= 1024) lengths.push_back(n);
  }
  for (int32_t chunks : {1, 2, 6, 12, 47, 48, 49, 97})
    for (int32_t d : {-1, 0, 1}) lengths.push_back((chunks << bwts::kChunkShift) + d + (chunks == 1));
  return lengths;
}

TEST(Inverse, SampleCountMatchesTheSampledRows) {
  for (int32_t n : sample_edge_lengths()) {
    int32_t sampled = 0;
    for (int32_t q = 0; q < n; ++q) sampled += bwts::is_sample(q);
    EXPECT_EQ(sampled, bwts::sample_count(n)) << "n=" << n;
  }
  // The largest length: finding whether the last block has its sample must
  // not overflow (the sanitizer run catches it) nor count a wrapped row.
  const int32_t blocks = (int32_t)(((int64_t)INT32_MAX + 1) >> bwts::kSampleShift);
  const int32_t count = bwts::sample_count(INT32_MAX);
  EXPECT_TRUE(count == blocks || count == blocks - 1) << count;
  // Both widths sample the same rows, and the 64-bit count holds at its
  // largest length too.
  for (int32_t n : sample_edge_lengths()) EXPECT_EQ(bwts::sample_count(n), bwts::sample_count<int64_t>(n));
  EXPECT_EQ(count, bwts::sample_count<int64_t>(INT32_MAX));
  const int64_t blocks64 = INT64_MAX / 256 + 1, count64 = bwts::sample_count(INT64_MAX);
  EXPECT_TRUE(count64 == blocks64 || count64 == blocks64 - 1) << count64;
  // The unsigned 32-bit work array's longest input: its walk marks a sample
  // by complementing a 32-bit word that holds a sample number, which must
  // then lie past every sample.
  const int64_t most = bwts::sample_count<int64_t>(UINT32_MAX);
  EXPECT_LE(most, int64_t{1} << 24);
  EXPECT_GE((int64_t)(uint32_t)~(uint32_t)(most - 1), most);
}

TEST(Inverse, LengthsAroundSampleAndChunkEdges) {
  std::mt19937 rng(44);
  for (int32_t n : sample_edge_lengths()) {
    const Bytes inputs[] = {
        ref::thue_morse(n),       ref::period_doubling(n),   ref::decreasing(n),
        ref::fibonacci(n),        ref::runs(rng, n, 3, 50),  ref::tiny_factors_abc(rng, n),
        ref::random_bytes(rng, n, 256), Bytes(n, 'a'),
    };
    for (const Bytes &x : inputs) {
      expect_round_trips(x, n);
      if (HasFatalFailure()) return;
    }
  }
}

// The coarse row-to-symbol table at every block size, up to the largest
// length of each width: above all lengths whose last block is partial while
// n >> shift is the table's size, where a table one entry short once read and
// wrote past its end. Bytes past the table are poisoned, so that a build
// writing there, or a lookup reading there, shows in any build, not only
// under the sanitizers. The table needs no rows, so the 64-bit one is tried at
// lengths far past 2^31 here.
template <class I>
void expect_row_table_covers(I largest, int max_shift) {
  struct guarded {
    bwts::row_symbols<I> t;
    uint8_t poison[64];
  };
  // Every byte past the table, the 64-bit table's tail padding included.
  const size_t table_end = offsetof(bwts::row_symbols<I>, first) + sizeof(bwts::row_symbols<I>::first);
  std::vector<I> lengths = {1, 2, 3, 4095, largest};
  for (int s = 0; s <= max_shift; ++s) {
    const I base = (I)bwts::kSymbolBlocks << s, block = I{1} << s;
    for (I n : {base - 1, base, base + 1, base + block - 1, base + block, base + block + 1})
      lengths.push_back(n);
  }
  for (const I n : lengths) {
    SCOPED_TRACE("n=" + std::to_string(n) + ", " + std::to_string(8 * sizeof(I)) + "-bit");
    // Buckets 7, 100 and 200 (the last row alone); every other one empty.
    const std::pair<int, I> buckets[] = {{7, 0}, {100, n / 3}, {200, n - 1}};
    auto g = std::make_unique<guarded>();
    std::memset(g.get(), 0xff, sizeof(guarded));
    for (int c = 0; c <= 256; ++c)
      g->t.starts[c] = c <= 7 ? 0 : c <= 100 ? n / 3 : c <= 200 ? n - 1 : n;
    g->t.build_blocks();
    const auto *bytes = reinterpret_cast<const uint8_t *>(g.get());
    for (size_t i = table_end; i < sizeof(guarded); ++i)
      ASSERT_EQ(0xff, bytes[i]) << "table written past its end";
    auto want = [&](I q) {
      int c = 0;
      for (const auto &b : buckets)
        if (b.second <= q) c = b.first;
      return c;
    };
    std::vector<I> rows = {n - 1, n - 2, n / 3 - 1, n / 3, n / 3 + 1};
    for (I k = 0; k <= (n - 1) >> g->t.shift; ++k) rows.push_back(k << g->t.shift);
    for (I q : rows) {
      if (q >= 0 && q < n) {
        ASSERT_EQ(want(q), g->t.symbol_of(q)) << "row " << q;
      }
    }
  }
}

TEST(Inverse, RowTableCoversEveryRowAtEveryLength) {
  expect_row_table_covers<int32_t>(INT32_MAX, 18);
  if (HasFatalFailure()) return;
  expect_row_table_covers<int64_t>(INT64_MAX, 40);
}

// The entries of the two-row walk against LF followed row by row: each
// holds LF^2 of its row, whose pair table entry gives the row's and LF's
// symbols, unless LF of the row is one where walks must stop (a sampled row,
// or one no larger than the rows before and after it on its cycle); then it
// holds LF, whose pair begins with the row's symbol. kStop marks exactly the
// rows where walks stop. Random strings over 256 symbols long enough to hold
// every pair check the pair table at its largest, and 65537 rows its block
// table (one entry a row up to 65536 rows) where it first takes two rows an
// entry.
template <class I>
void expect_two_row_entries(const Bytes &L) {
  using E = bwts::entry<I, true>;
  const I n = (I)L.size();
  SCOPED_TRACE("n=" + std::to_string(n) + ", " + std::to_string(8 * sizeof(I)) + "-bit");
  std::vector<I> lf(n), psi(n);
  I next[256] = {0};
  for (uint8_t c : L) ++next[c];
  for (I sum = 0, c = 0; c < 256; ++c) {
    const I k = next[c];
    next[c] = sum;
    sum += k;
  }
  for (I p = 0; p < n; ++p) {
    lf[p] = next[L[p]]++;
    psi[lf[p]] = p;
  }
  auto stop = [&](I x) { return bwts::is_sample(x) || (x <= psi[x] && x <= lf[x]); };
  std::vector<I> work(n, 77);
  // Bytes past the table are poisoned, so that a build writing there shows
  // in any build.
  const size_t table_bytes = bwts::pair_table<I>::bytes();
  std::vector<I> table(table_bytes / sizeof(I) + 1 + 64 / sizeof(I));
  uint8_t *poison = reinterpret_cast<uint8_t *>(table.data()) + table_bytes;
  const size_t poison_bytes = table.size() * sizeof(I) - table_bytes;
  std::memset(poison, 0x5a, poison_bytes);
  bwts::pair_table<I> t;
  t.place(table.data());
  bwts::row_symbols<I> b;
  bwts::count_pairs(L.data(), n, b, t);
  bwts::build_two(L.data(), work.data(), n, b, t);
  for (size_t i = 0; i < poison_bytes; ++i) ASSERT_EQ(0x5a, poison[i]) << "pair table written past its end";
  for (I p = 0; p < n; ++p) {
    const I e = work[p], x = lf[p];
    ASSERT_GE(e, 0) << "row " << p;
    ASSERT_EQ(stop(p), (e & E::kStop) != 0) << "row " << p;
    if (stop(x)) {
      ASSERT_TRUE(E::single(e)) << "row " << p;
      ASSERT_EQ(x, E::target(e)) << "row " << p;
      ASSERT_EQ(L[p], t.of(x) >> 8) << "row " << p;
    } else {
      ASSERT_FALSE(E::single(e)) << "row " << p;
      ASSERT_EQ(lf[x], E::target(e)) << "row " << p;
      ASSERT_EQ(L[p] | L[x] << 8, t.of(lf[x])) << "row " << p;
    }
  }
}

TEST(Inverse, TwoRowEntriesFollowLF) {
  std::mt19937 rng(5);
  std::vector<Bytes> inputs = {Bytes(1, 'a'), Bytes(2, 'b'), Bytes(3000, 'a'),
                               ref::power(ref::bytes("ab"), 3000), ref::power(ref::bytes("aab"), 3001),
                               ref::thue_morse(5000), ref::fibonacci(5000), ref::decreasing(5000),
                               ref::random_bytes(rng, 1 << 20, 256)};
  for (int alphabet : {2, 3, 256})
    for (size_t n : {5, 300, 65537, 70001}) inputs.push_back(ref::random_bytes(rng, n, alphabet));
  for (const Bytes &L : inputs) {
    expect_two_row_entries<int32_t>(L);
    if (HasFatalFailure()) return;
  }
  expect_two_row_entries<int64_t>(inputs.back());
}

// The build finds a bucket's sampled rows from the first one at or past the
// bucket's start: many buckets that start one row before, on and one row
// after a sampled row, and a last bucket of one row in a final block that
// holds no sampled row.
TEST(Inverse, TwoRowEntriesWhereBucketsStartAtSampledRows) {
  std::mt19937 rng(11);
  for (int delta : {-1, 0, 1}) {
    // Every third block, and every block whose sampled row is its first or
    // its last row.
    Bytes L;
    int c = 0;
    for (int32_t k = 1; c < 240; ++k) {
      const int32_t h = bwts::sample_offset(k);
      if (k % 3 != 1 && h != 0 && h != bwts::kSampleMask) continue;
      L.resize(bwts::sample_row(k) + delta, (uint8_t)c++);
    }
    // Then a bucket of one row, the last, in a block whose sampled row lies
    // past the end.
    int32_t n = (int32_t)L.size() + 300;
    while (bwts::sample_row<int32_t>(n >> bwts::kSampleShift) <= n) ++n;
    L.resize(n, 250);
    L.push_back(255);
    std::shuffle(L.begin(), L.end(), rng);
    SCOPED_TRACE("delta " + std::to_string(delta));
    expect_two_row_entries<int32_t>(L);
    if (HasFatalFailure()) return;
    expect_two_row_entries<int64_t>(L);
    if (HasFatalFailure()) return;
  }
}

// Two rows a step only where the pairs of most rows fit a small table: text
// and small alphabets, not random bytes, whose steps would each miss it.
TEST(Inverse, PairsPayOnlyWhenFewHoldMostRows) {
  std::mt19937 rng(3);
  struct Case {
    Bytes L;
    bool pays;
  };
  const Case cases[] = {
      {ref::text(rng, 1 << 18), true},
      {ref::random_bytes(rng, 1 << 18, 4), true},
      {Bytes(1 << 16, 'a'), true},
      {ref::random_bytes(rng, 1 << 18, 256), false},
  };
  std::vector<int32_t> table(bwts::pair_table<int32_t>::bytes() / sizeof(int32_t) + 1);
  for (const Case &c : cases) {
    bwts::pair_table<int32_t> t;
    t.place(table.data());
    bwts::row_symbols<int32_t> b;
    const int32_t n = (int32_t)c.L.size();
    bwts::count_pairs(c.L.data(), n, b, t);
    EXPECT_EQ(c.pays, bwts::pairs_pay(t, n)) << ref::str(Bytes(c.L.begin(), c.L.begin() + 16));
  }
}

// Around the length from which the two-row walk may pay, and where the pair
// table's blocks grow past one row: cycles of one, two, three
// and five rows (odd ones a double step passes through twice, even ones
// that it would split), segments of one and two rows between sampled rows
// on such cycles, and sampled rows that a double step would pass over.
TEST(Inverse, TwoRowStepsAroundTheirBoundaries) {
  std::mt19937 rng(9);
  const int32_t m = bwts::kPairMin;
  for (int32_t n : {m - 1, m, m + 1, m + 255, 65536, 65537}) {
    const Bytes inputs[] = {
        Bytes(n, 'a'),
        ref::power(ref::bytes("ab"), n),
        ref::power(ref::bytes("aab"), n),
        ref::power(ref::bytes("aabab"), n),
        ref::tiny_factors_abc(rng, n),
        ref::thue_morse(n),
        ref::text(rng, n),
        ref::random_bytes(rng, n, 2),
        ref::random_bytes(rng, n, 256),
    };
    for (const Bytes &x : inputs) {
      expect_round_trips(x, n);
      if (HasFatalFailure()) return;
    }
  }
}

// Every string up to a length over a small alphabet: both directions are
// bijections and undo each other.
TEST(Inverse, AllShortStrings) {
  struct Space {
    int alphabet, max_len;
  };
  for (const Space sp : {Space{2, 11}, Space{3, 7}}) {
    for (int len = 0; len <= sp.max_len; ++len) {
      int64_t total = 1;
      for (int i = 0; i < len; ++i) total *= sp.alphabet;
      for (int64_t code = 0; code < total; ++code) {
        Bytes x(len);
        int64_t c = code;
        for (int i = 0; i < len; ++i, c /= sp.alphabet) x[i] = static_cast<uint8_t>('a' + c % sp.alphabet);
        ASSERT_EQ(x, inverse(forward(x)));
        ASSERT_EQ(x, forward(inverse(x)));
      }
    }
  }
}


// The unsigned 32-bit work array, through its plain entry point on one
// thread and the threaded one otherwise, separate or in place. work starts
// all fill: all ones, the value that marks a walked row, or zeros, so that a
// walk that reads an entry before it is written shows with one of them. It
// must end all UINT32_MAX, with nothing past the buffers written.
Bytes inverse_u32(const Bytes &L, int32_t threads, bool in_place, uint32_t fill) {
  const int64_t n = (int64_t)L.size();
  Bytes in = L, out(n + 1, 0xee);
  in.push_back(0x11);
  uint8_t *dst = in_place ? in.data() : out.data();
  std::vector<uint32_t> work(n + 1, fill);
  work[n] = 1234;
  EXPECT_EQ(BWTS_OK, threads == 1 ? bwts_inverse_u32(in.data(), dst, work.data(), n)
                                  : bwts_inverse_u32_mt(in.data(), dst, work.data(), n, threads));
  EXPECT_EQ(in_place ? 0x11 : 0xee, dst[n]) << "wrote past the output";
  EXPECT_EQ(1234u, work[n]) << "wrote past the work array";
  if (n >= 2) {
    EXPECT_EQ(n, std::count(work.begin(), work.end() - 1, UINT32_MAX)) << "work entries left other than UINT32_MAX";
  }
  return Bytes(dst, dst + n);
}

// The unsigned path decodes L as the 32-bit one does, in every way: one
// thread takes the segmented walk, not the two-row one, and several share it.
void expect_unsigned_matches(const Bytes &L) {
  const Bytes want = inverse(L);
  for (int32_t threads : {1, 2, 3})
    for (bool in_place : {false, true}) {
      SCOPED_TRACE("n=" + std::to_string(L.size()) + ", " + std::to_string(threads) + " threads" +
                   (in_place ? ", in place" : "") + ", starting " +
                   ref::str(Bytes(L.begin(), L.begin() + std::min<size_t>(L.size(), 12))));
      ASSERT_TRUE(want == inverse_u32(L, threads, in_place, in_place ? 0 : UINT32_MAX));
    }
}

// Every shape of cycle, from the plain walk's lengths through the segmented
// walk's edges of samples and chunks to lengths where several threads take
// part (2^18 rows: over 16 samples a thread). The inputs are taken as
// transformed strings, and the round trip from the forward checks the
// output itself.
TEST(InverseUnsigned, MatchesTheSignedPathOnEveryShape) {
  std::mt19937 rng(57);
  std::vector<size_t> lengths = {2, 3, 5, 300, 1023, 1024, 1025, 4113, 8193, 70001, 1 << 18};
  for (int32_t n : sample_edge_lengths())
    if (n % 3 == 0) lengths.push_back((size_t)n);  // a spread of them, not all
  for (size_t n : lengths) {
    for (const Bytes &x : every_shape(rng, n, true)) {
      expect_unsigned_matches(x);
      if (HasFatalFailure()) return;
    }
  }
  for (size_t n : {1024, 70001}) {
    const Bytes x = ref::text(rng, n);
    ASSERT_TRUE(x == inverse_u32(forward(x), 2, true, 0));
  }
}

TEST(InverseUnsigned, AllShortStrings) {
  for (int len = 2; len <= 10; ++len)
    for (int code = 0; code < (1 << len); ++code) {
      Bytes L(len);
      for (int i = 0; i < len; ++i) L[i] = (uint8_t)('a' + ((code >> i) & 1));
      ASSERT_TRUE(inverse(L) == inverse_u32(L, 1, false, UINT32_MAX)) << ref::str(L);
    }
}

// Refused arguments touch nothing, whichever is wrong: null buffers, a
// negative length or thread count, and lengths from 2^32 on, which refuse
// before the pointers are looked at (nothing is touched, so none need be
// valid). Its progress form refuses them too, and reports nothing.
TEST(InverseUnsigned, ArgumentErrorsTouchNothing) {
  uint8_t in[3] = {'a', 'b', 'c'}, out[3] = {7, 7, 7};
  uint32_t work[3] = {5, 5, 5};
  const int64_t too_long = (int64_t)UINT32_MAX + 1;
  struct Case {
    const uint8_t *in;
    uint8_t *out;
    uint32_t *work;
    int64_t n;
    int32_t threads;
  };
  const Case cases[] = {
      {nullptr, out, work, 3, 1},        {in, nullptr, work, 3, 1},
      {in, out, nullptr, 3, 1},          {in, out, work, -1, 1},
      {in, out, work, 3, -1},            {nullptr, out, work, 1, 1},
      {in, out, work, too_long, 1},      {nullptr, nullptr, nullptr, too_long, 1},
      {in, out, work, INT64_MAX, 2},     {nullptr, out, work, (int64_t)UINT32_MAX, 1},
      {in, out, work, INT64_MIN, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + ", threads " + std::to_string(c.threads));
    int reports = 0;
    const bwts_progress64_fn count = [](void *user, int32_t, int32_t, int64_t) { ++*static_cast<int *>(user); };
    EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_inverse_u32_mt(c.in, c.out, c.work, c.n, c.threads));
    EXPECT_EQ(BWTS_ERROR_ARGUMENT,
              bwts_inverse_u32_mt_progress(c.in, c.out, c.work, c.n, c.threads, count, &reports));
    if (c.threads == 1) {
      EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_inverse_u32(c.in, c.out, c.work, c.n));
    }
    EXPECT_EQ(0, reports);
    EXPECT_EQ(0, std::memcmp(in, "abc", 3));
    EXPECT_EQ(std::vector<uint8_t>(3, 7), std::vector<uint8_t>(out, out + 3));
    EXPECT_EQ(std::vector<uint32_t>(3, 5), std::vector<uint32_t>(work, work + 3));
  }
  // The short inputs take no work entry.
  EXPECT_EQ(BWTS_OK, bwts_inverse_u32(in, out, work, 0));
  EXPECT_EQ(BWTS_OK, bwts_inverse_u32(nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(BWTS_OK, bwts_inverse_u32_mt(in + 2, out, work, 1, 0));
  EXPECT_EQ('c', out[0]);
  EXPECT_EQ(std::vector<uint32_t>(3, 5), std::vector<uint32_t>(work, work + 3));
}

}  // namespace

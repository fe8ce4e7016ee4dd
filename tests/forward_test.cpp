#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bits/bits.h"
#include "bwts.h"
#include "lib/alloc.h"
#include "forward/forward.h"
#include "support/calls.h"
#include "support/examples.h"
#include "support/generators.h"
#include "support/reference.h"

namespace {

using ref::Bytes;

struct BitsDeleter {
  void operator()(uint8_t *p) const { bwts::mem_free(p); }
};
using BitsPtr = std::unique_ptr<uint8_t, BitsDeleter>;

BitsPtr factorize(const Bytes &T) {
  return BitsPtr(bwts::lyndon_factorize(T.data(), (int32_t)T.size()));
}

// Set positions 0..n of a vector of n+1 bits.
std::vector<int32_t> set_positions(const uint8_t *v, int32_t n) {
  std::vector<int32_t> out;
  for (int32_t p = 0; p <= n; ++p)
    if (bwts::bit_get(v, p)) out.push_back(p);
  return out;
}

// Factor bits (n+1 bits, sentinel set) from a list of factor starts.
std::vector<uint8_t> bits_from(const std::vector<int32_t> &starts_and_n) {
  const int32_t n = starts_and_n.back();
  // Whole words, as the sort reads factor bits a word at a time.
  std::vector<uint8_t> v((size_t)bwts::bits_alloc_bytes(n), 0);
  for (int32_t p : starts_and_n) bwts::bit_assign(v.data(), p, 1);
  return v;
}

using calls::forward;
using calls::inverse;

// ---- factorisation ------------------------------------------------------------

TEST(Factorize, Table) {
  struct Case {
    Bytes in;
    std::vector<int32_t> bits;
  };
  const Case cases[] = {
      {ref::bytes("abab"), {0, 4}},
      {ref::bytes("aaa"), {0, 3}},
      {ref::bytes("ba"), {0, 1, 2}},
      {ref::bytes("bab"), {0, 1, 3}},
      {ref::bytes("abaab"), {0, 2, 5}},
      {ref::bytes("aab"), {0, 3}},
      {ref::bytes("banana"), {0, 1, 5, 6}},
      {ref::bytes("mississippi"), {0, 1, 7, 10, 11}},
      {ref::bytes("abcabc"), {0, 6}},
      {ref::bytes("abcab"), {0, 3, 5}},
      {ref::bytes("abcabcab"), {0, 6, 8}},
      {ref::bytes("aabaabaa"), {0, 6, 8}},
      {ref::bytes("cba"), {0, 1, 2, 3}},
      {Bytes{0x80, 0x01}, {0, 1, 2}},  // bytes compare unsigned
      {Bytes{0x01, 0x80}, {0, 2}},
      {ref::bytes("a"), {0, 1}},
      {Bytes(16, 'q'), {0, 16}},  // sentinel alone in the extra byte
      {ref::decreasing(9), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(ref::str(c.in));
    const int32_t n = (int32_t)c.in.size();
    BitsPtr fb = factorize(c.in);
    ASSERT_TRUE(fb);
    EXPECT_EQ(c.bits, set_positions(fb.get(), n));
    // Nothing set past the sentinel in the last byte.
    EXPECT_EQ(0, fb.get()[n >> 3] >> (n & 7) >> 1);
  }
}

TEST(Factorize, MatchesDuvalOnRandomStrings) {
  std::mt19937 rng(11);
  for (int alphabet : {2, 3, 256}) {
    for (int rep = 0; rep < 300; ++rep) {
      const Bytes T = ref::random_bytes(rng, 1 + rng() % 120, alphabet);
      BitsPtr fb = factorize(T);
      ASSERT_TRUE(fb);
      ASSERT_EQ(ref::factor_starts(T.data(), (int32_t)T.size()),
                set_positions(fb.get(), (int32_t)T.size()))
          << ref::str(T);
    }
  }
}

// Runs of the smallest byte of random lengths between larger bytes, as in
// DNA: the factorisation skips runs shorter than the root's first one, and
// must stop at one that is as long, or at a smaller byte, or at the end.
// Long strings with long runs take the search that probes every r-th byte
// (r the root's first run), short ones with short runs mostly the other.
TEST(Factorize, MatchesDuvalOnRunsOfTheSmallestByte) {
  std::mt19937 rng(12);
  struct Shape {
    int reps;
    size_t max_len;
    unsigned max_run;
    const char *after;  // the bytes that end a run, at random; 'a' below all
  };
  const char *rare_a = "bcdbcdbcdbcdbcdbcdbcdbcdbcdbcdbcdbcdbcdbcdbcdbcda";
  for (const Shape shape : {Shape{2000, 200, 6, "bcdbca"}, Shape{60, 6000, 24, rare_a}})
  for (int rep = 0; rep < shape.reps; ++rep) {
    Bytes T;
    const size_t len = 1 + rng() % shape.max_len;
    const unsigned longest = 1 + rng() % shape.max_run;
    while (T.size() < len) {
      T.insert(T.end(), rng() % (longest + 1), 'b');
      T.push_back((uint8_t)shape.after[rng() % std::strlen(shape.after)]);
    }
    BitsPtr fb = factorize(T);
    ASSERT_TRUE(fb);
    ASSERT_EQ(ref::factor_starts(T.data(), (int32_t)T.size()), set_positions(fb.get(), (int32_t)T.size()))
        << ref::str(T);
  }
}

// ---- classification -------------------------------------------------------------

struct Classified {
  std::string types;             // S or L per position
  std::vector<int32_t> uniform;  // uniform factor starts, below n
  std::vector<int32_t> lms;
};

template <class Sym>
Classified classify(const Sym *T, int32_t n, const uint8_t *fb) {
  // Exact sizes, so that a write past either vector is caught by the sanitizer.
  // Whole words, as the classification stores type bits a word at a time.
  std::vector<uint8_t> st((size_t)bwts::bits_alloc_bytes(n), 0), un((size_t)bwts::bits_alloc_bytes(n), 0);
  bwts::bwts_classify(T, n, fb, st.data(), un.data());
  EXPECT_EQ(1, bwts::bit_get(un.data(), n)) << "uniform sentinel";
  Classified c;
  for (int32_t p = 0; p < n; ++p) {
    c.types += bwts::bit_get(st.data(), p) ? 'S' : 'L';
    if (bwts::bit_get(un.data(), p)) c.uniform.push_back(p);
    const bool start = bwts::bit_get(fb, p);
    if ((start || (bwts::bit_get(st.data(), p) && !bwts::bit_get(st.data(), p - 1))) &&
        !bwts::bit_get(un.data(), p))
      c.lms.push_back(p);
  }
  return c;
}

TEST(Classify, Table) {
  struct Case {
    const char *in;
    const char *types;
    std::vector<int32_t> uniform, lms;
  };
  const Case cases[] = {
      {"abab", "SLSL", {}, {0, 2}},
      {"aaa", "SLL", {0}, {}},
      {"ba", "SS", {0, 1}, {}},
      {"bab", "SSL", {0}, {1}},
      {"abaab", "SLSSL", {}, {0, 2}},
      {"abba", "SLLS", {3}, {0}},
      {"cbbab", "SSLSL", {0, 1}, {3}},
      {"banana", "SSLSLS", {0, 5}, {1, 3}},
      {"mississippi", "SSLLSLLSLLS", {0, 10}, {1, 4, 7}},
      {"abcabc", "SSLSSL", {}, {0, 3}},
      {"aabaabaa", "SSLSSLSL", {6}, {0, 3}},
      {"cba", "SSS", {0, 1, 2}, {}},
      {"aaaaaaaa", "SLLLLLLL", {0}, {}},  // n multiple of 8
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    const Bytes T = ref::bytes(c.in);
    BitsPtr fb = factorize(T);
    const Classified got = classify(T.data(), (int32_t)T.size(), fb.get());
    EXPECT_EQ(c.types, got.types);
    EXPECT_EQ(c.uniform, got.uniform);
    EXPECT_EQ(c.lms, got.lms);
  }
}

TEST(Classify, Names) {
  const int32_t T[] = {2, 0, 1, 0, 1, 3};
  const std::vector<uint8_t> fb = bits_from({0, 1, 6});
  const Classified got = classify(T, 6, fb.data());
  EXPECT_EQ("SSLSSL", got.types);
  EXPECT_EQ(std::vector<int32_t>{0}, got.uniform);
  EXPECT_EQ((std::vector<int32_t>{1, 3}), got.lms);
}

// ---- one induce pass ------------------------------------------------------------

// Runs bwts_induce on bytes with the level's own vectors. With one table its
// entry contents are garbage; with two, C holds the counts and must survive.
std::vector<int32_t> induce(const Bytes &T, std::vector<int32_t> SA, bool one_table) {
  const int32_t n = (int32_t)T.size();
  BitsPtr fb = factorize(T);
  // Whole words, as the classification stores type bits a word at a time.
  std::vector<uint8_t> st((size_t)bwts::bits_alloc_bytes(n), 0), un((size_t)bwts::bits_alloc_bytes(n), 0);
  bwts::bwts_classify(T.data(), n, fb.get(), st.data(), un.data());
  std::vector<int32_t> C(256, 12345), B(256, -777);
  if (one_table) {
    bwts::bwts_induce(T.data(), SA.data(), C.data(), C.data(), fb.get(), un.data(), n, 256);
  } else {
    bwts::count_symbols(T.data(), C.data(), n, 256);
    const std::vector<int32_t> counts = C;
    bwts::bwts_induce(T.data(), SA.data(), C.data(), B.data(), fb.get(), un.data(), n, 256);
    EXPECT_EQ(counts, C) << "separate counters were written";
  }
  return SA;
}

TEST(Induce, Examples) {
  struct Case {
    const char *in;
    std::vector<int32_t> entry, result;
  };
  const Case cases[] = {
      {"x", {-1}, {0}},
      {"aaaa", {-1, -1, -1, -1}, {3, 2, 1, 0}},
      {"ba", {-1, -1}, {1, 0}},
      {"cbbab", {3, -1, -1, -1, -1}, {3, 4, 2, 1, 0}},
      {"abab", {0, 2, -1, -1}, {2, 0, 3, 1}},
      {"abab", {2, 0, -1, -1}, {0, 2, 1, 3}},
      {"bbbaaa", {-1, -1, -1, -1, -1, -1}, {5, 4, 3, 2, 1, 0}},
      // First use: seeds in position order; equal LMS substrings of 0 and 5
      // end up separated by 2.
      {"acacbacbc", {5, 2, 0, -1, 7, -1, -1, -1, -1}, {0, 2, 5, 4, 7, 1, 8, 3, 6}},
  };
  for (const Case &c : cases) {
    for (bool one_table : {true, false}) {
      SCOPED_TRACE(std::string(c.in) + (one_table ? " one table" : " two tables"));
      EXPECT_EQ(c.result, induce(ref::bytes(c.in), c.entry, one_table));
    }
  }
}

// ---- the whole forward transform ------------------------------------------------

TEST(Forward, WorkedExamples) {
  for (const ref::Example &c : ref::worked_examples()) {
    SCOPED_TRACE(c.plain);
    const Bytes T = ref::bytes(c.plain);
    ASSERT_EQ(c.transformed, ref::str(ref::forward(T))) << "reference disagrees";
    std::vector<int32_t> SA;
    EXPECT_EQ(c.transformed, ref::str(forward(T, &SA)));
    if (!c.order.empty()) {
      EXPECT_EQ(c.order, SA);
    }
    if (T.size() >= 2) {
      EXPECT_TRUE(ref::is_sorted_order(T.data(), (int32_t)T.size(), SA.data()));
    }
  }
}

// The L-scan asks whether an entry or its left neighbour starts a factor with
// one bit per block of 4096 positions (more on longer inputs). A uniform
// factor that starts on the last position of a block has its next position,
// the first of the following block, read by the L-scan: the start must not
// be taken for an L-type neighbour there.
TEST(Forward, UniformFactorStartingAtTheEndOfABlock) {
  std::mt19937 rng(17);
  for (int32_t start : {4000, 4095, 8191}) {
    for (int32_t run : {2, 3, 5000}) {
      // z..z | y..y (from start) | b followed by letters above it
      Bytes T(start, 'z');
      T.insert(T.end(), run, 'y');
      T.push_back('b');
      const Bytes tail = ref::random_bytes(rng, 600, 22, 'c');
      T.insert(T.end(), tail.begin(), tail.end());
      SCOPED_TRACE("start " + std::to_string(start) + " run " + std::to_string(run));
      std::vector<int32_t> SA;
      EXPECT_EQ(ref::forward(T), forward(T, &SA));
      EXPECT_TRUE(ref::is_sorted_order(T.data(), (int32_t)T.size(), SA.data()));
    }
  }
}

// Runs every buffer arrangement on T and checks the output against `want`
// and what SA holds afterwards, with SA of index type Idx.
template <class Idx>
void check_all_buffer_cases(const Bytes &T, const Bytes &want) {
  using calls::forward_call;
  const Idx n = (Idx)T.size();
  const std::string trace = n <= 64 ? ref::str(T) : "n=" + std::to_string(n);
  SCOPED_TRACE(trace);
  const Idx fill = 0x7b7b7b7b;
  const size_t slots = n + 1;  // never empty, so SA is not a null pointer

  {  // disjoint
    Bytes in = T, U(n + 1, 0xee);
    in.push_back(0x11);
    std::vector<Idx> SA(slots, fill);
    ASSERT_EQ(0, forward_call(in.data(), U.data(), SA.data(), n));
    EXPECT_EQ(T, Bytes(in.begin(), in.begin() + n)) << "input modified";
    EXPECT_EQ(0xee, U[n]) << "wrote past U";
    EXPECT_EQ(want, Bytes(U.begin(), U.begin() + n));
    EXPECT_EQ(fill, SA[n]) << "wrote past SA";
    if (n >= 2) {
      const std::vector<int32_t> order(SA.begin(), SA.begin() + n);
      EXPECT_TRUE(ref::is_sorted_order(T.data(), (int32_t)n, order.data()))
          << "SA is not the sorted order";
    } else {
      EXPECT_EQ(fill, SA[0]) << "SA touched for n <= 1";
    }
  }
  {  // in place
    Bytes buf = T;
    buf.push_back(0xee);
    std::vector<Idx> SA(slots, fill);
    ASSERT_EQ(0, forward_call(buf.data(), buf.data(), SA.data(), n));
    EXPECT_EQ(want, Bytes(buf.begin(), buf.begin() + n));
    EXPECT_EQ(0xee, buf[n]);
    for (Idx h = 0; h < n && n >= 2; ++h)
      ASSERT_EQ((Idx)T[h], SA[h]) << "in place: SA[" << h << "] is not the input byte";
    if (n < 2) {
      EXPECT_EQ(fill, SA[0]);
    }
  }
  for (int shift : {1, -1}) {  // U = T + 1, and T = U + 1
    SCOPED_TRACE(shift > 0 ? "U = T + 1" : "T = U + 1");
    Bytes buf(n + 3, 0xee);
    uint8_t *t = buf.data() + 1 + (shift < 0 ? 1 : 0);
    uint8_t *u = buf.data() + 1 + (shift > 0 ? 1 : 0);
    if (n > 0) std::memcpy(t, T.data(), n);
    std::vector<Idx> SA(slots, fill);
    ASSERT_EQ(0, forward_call(t, u, SA.data(), n));
    EXPECT_EQ(want, Bytes(u, u + n));
    EXPECT_EQ(0xee, u == buf.data() + 1 ? buf[0] : buf[n + 2]) << "wrote outside U";
    for (Idx h = 0; h < n && n >= 2; ++h)
      ASSERT_EQ((Idx)want[h], SA[h]) << "overlap: SA[" << h << "] is not the output byte";
  }
}

// U overlapping T at distance d in either direction (U = T + d, or T = U + d),
// for each d given; the output must be the disjoint result, nothing outside U
// may be written, and SA must hold the output bytes.
void check_overlaps(const Bytes &T, const Bytes &want, const std::vector<int32_t> &distances) {
  const int32_t n = (int32_t)T.size();
  SCOPED_TRACE(n <= 64 ? ref::str(T) : "n=" + std::to_string(n));
  for (int32_t d : distances) {
    for (bool u_after : {true, false}) {
      SCOPED_TRACE((u_after ? "U = T + " : "T = U + ") + std::to_string(d));
      const uint8_t guard = 0xee;
      Bytes buf(n + d + 2, guard);
      uint8_t *t = buf.data() + 1 + (u_after ? 0 : d);
      uint8_t *u = buf.data() + 1 + (u_after ? d : 0);
      std::memcpy(t, T.data(), n);
      std::vector<int32_t> SA(n, 0x7b7b7b7b);
      ASSERT_EQ(BWTS_OK, bwts_forward(t, u, SA.data(), n));
      ASSERT_TRUE(want == Bytes(u, u + n)) << "output differs from the disjoint result";
      // Bytes of the arena outside U: the guards, and T's bytes beyond U.
      for (const uint8_t *p = buf.data(); p < buf.data() + buf.size(); ++p) {
        if (p >= u && p < u + n) continue;
        const uint8_t was = p >= t && p < t + n ? T[p - t] : guard;
        ASSERT_EQ(was, *p) << "written outside U at offset " << (p - buf.data());
      }
      for (int32_t h = 0; h < n; ++h) ASSERT_EQ(want[h], SA[h]) << "SA[" << h << "] is not the output byte";
    }
  }
}

// Every overlap distance on short inputs, a spread of them on longer ones.
TEST(Forward, EveryOverlapDistance) {
  std::mt19937 rng(17);
  std::vector<Bytes> shorts = {ref::bytes("banana"), ref::bytes("mississippi"),
                               ref::bytes("abracadabra"), ref::fibonacci(34), Bytes(9, 'q')};
  for (int alphabet : {2, 3, 256})
    for (size_t n : {2, 3, 5, 17, 40}) shorts.push_back(ref::random_bytes(rng, n, alphabet));
  for (const Bytes &T : shorts) {
    std::vector<int32_t> all;
    for (int32_t d = 1; d < (int32_t)T.size(); ++d) all.push_back(d);
    check_overlaps(T, forward(T), all);
    if (HasFatalFailure()) return;
  }
  const Bytes longs[] = {ref::text(rng, 5000), ref::random_bytes(rng, 4099, 256),
                         ref::fibonacci(3000), ref::runs(rng, 2048, 3, 40)};
  for (const Bytes &T : longs) {
    const int32_t n = (int32_t)T.size();
    std::vector<int32_t> spread = {1, 2, 3, 7, 8, 64, n / 3, n / 2, n - 64, n - 2, n - 1};
    for (int i = 0; i < 6; ++i) spread.push_back(1 + (int32_t)(rng() % (n - 1)));
    check_overlaps(T, forward(T), spread);
    if (HasFatalFailure()) return;
  }
}

// Every short string over two and three letters: the names the first pass
// hands out meet every way LMS substrings can be cut at factor ends, repeat
// inside a factor, or sit beside uniform factors.
TEST(Forward, EveryShortStringOverFewLetters) {
  struct Alphabet {
    int letters;
    size_t longest;
  };
  for (const Alphabet a : {Alphabet{2, 14}, Alphabet{3, 10}}) {
    for (size_t n = 1; n <= a.longest; ++n) {
      Bytes T(n, 'a');
      for (;;) {
        ASSERT_EQ(ref::str(ref::forward(T)), ref::str(forward(T))) << ref::str(T);
        size_t i = 0;
        while (i < n && T[i] == 'a' + a.letters - 1) T[i++] = 'a';
        if (i == n) break;
        ++T[i];
      }
    }
  }
}

// The entry points of every width against the reference, in every buffer
// arrangement.
template <class W>
class ForwardEntry : public ::testing::Test {};
using EntryWidths = ::testing::Types<int32_t, uint32_t, int64_t>;
TYPED_TEST_SUITE(ForwardEntry, EntryWidths);

// The sorting core of both signed index widths.
template <class Idx>
class ForwardWidth : public ::testing::Test {};
using Widths = ::testing::Types<int32_t, int64_t>;
TYPED_TEST_SUITE(ForwardWidth, Widths);

TYPED_TEST(ForwardEntry, MatchesReferenceOnRandomStrings) {
  std::mt19937 rng(2024);
  for (int alphabet : {1, 2, 3, 4, 256}) {
    SCOPED_TRACE("alphabet " + std::to_string(alphabet));
    for (int rep = 0; rep < 400; ++rep) {
      const size_t n = rep < 40 ? rep : rng() % 301;
      const Bytes T = ref::random_bytes(rng, n, alphabet, alphabet == 256 ? 0 : 'a');
      check_all_buffer_cases<TypeParam>(T, ref::forward(T));
      if (this->HasFatalFailure() || this->HasNonfatalFailure()) return;
    }
  }
}

TYPED_TEST(ForwardEntry, MatchesReferenceOnStructuredStrings) {
  std::mt19937 rng(99);
  for (const Bytes &T : ref::structured_inputs(rng)) {
    check_all_buffer_cases<TypeParam>(T, ref::forward(T));
    if (this->HasFatalFailure() || this->HasNonfatalFailure()) return;
  }
}

// Longer inputs, where the names recurse several levels and the scans'
// prefetches run: the wide path gives the same bytes and the same order.
TEST(Forward64, SameOutputAndOrderAsTheNarrowPathOnLongerInputs) {
  using TypeParam = int64_t;
  std::mt19937 rng(61);
  const Bytes inputs[] = {ref::text(rng, 300000), ref::fibonacci(200000),
                          ref::thue_morse(1 << 17), ref::wide_name_alphabet(rng, 1 << 17),
                          ref::runs(rng, 100000, 3, 50)};
  for (const Bytes &T : inputs) {
    std::vector<int32_t> narrow;
    const Bytes want = forward(T, &narrow);
    const TypeParam n = (TypeParam)T.size();
    Bytes U(T.size());
    std::vector<TypeParam> SA(T.size());
    ASSERT_EQ(0, calls::forward_call(T.data(), U.data(), SA.data(), n));
    ASSERT_TRUE(want == U);
    ASSERT_TRUE(std::equal(SA.begin(), SA.end(), narrow.begin()));
  }
}

// Deeper levels on their own: name strings with spare slots of every size
// that changes where the counters go. Slots past n + fs must stay untouched.
TYPED_TEST(ForwardWidth, SortCoreOnNamesWithSpareSlots) {
  using Idx = TypeParam;
  std::mt19937 rng(5);
  const Idx guard = -0x2a2a2a2a;
  for (int32_t k : {1, 2, 3, 40, 300}) {
    for (int rep = 0; rep < 40; ++rep) {
      const int32_t n = 2 + rng() % 150;
      std::vector<Idx> T(n);
      if (rep % 2) {  // a power of a random word: many equal LMS substrings
        std::vector<Idx> w(1 + rng() % 6);
        for (auto &x : w) x = rng() % k;
        for (int32_t i = 0; i < n; ++i) T[i] = w[i % w.size()];
      } else {
        for (auto &x : T) x = rng() % k;
      }
      const std::vector<int32_t> T32(T.begin(), T.end());
      const std::vector<uint8_t> fb = bits_from(ref::factor_starts(T32.data(), n));
      // 3k: the naming pass's run table fits; 7k and a cache line: the filed
      // pass's tables fit, or just miss, depending on SA's alignment.
      for (int32_t fs : {0, k - 1, k, 2 * k - 1, 2 * k, 3 * k, 7 * k + 7, 7 * k + 16, 7 * k + 24,
                         2 * k + n + 7}) {
        if (fs < 0) continue;
        SCOPED_TRACE("k=" + std::to_string(k) + " n=" + std::to_string(n) + " fs=" + std::to_string(fs));
        std::vector<Idx> SA(n + fs + 8, guard);
        const int32_t status = bwts::bwts_sort_core<Idx, Idx>(T.data(), SA.data(), fb.data(), fs, n, k);
        ASSERT_EQ(0, status);
        const std::vector<int32_t> order(SA.begin(), SA.begin() + n);
        ASSERT_TRUE(ref::is_sorted_order(T32.data(), n, order.data()));
        for (int32_t i = n + fs; i < (int32_t)SA.size(); ++i) ASSERT_EQ(guard, SA[i]) << "slot " << i;
      }
    }
  }
}

// The name levels' first pass over every slot, where its filed tables do not
// fit, run on whole inputs whose levels would otherwise take the filed one.
TYPED_TEST(ForwardWidth, MatchesReferenceWithNameLevelsScanningEverySlot) {
  struct Unfiled {
    Unfiled() { bwts::g_filed_names = false; }
    ~Unfiled() { bwts::g_filed_names = true; }
  } unfiled;
  std::mt19937 rng(32);
  std::vector<Bytes> inputs = ref::structured_inputs(rng);
  for (int alphabet : {2, 3, 256})
    for (int rep = 0; rep < 20; ++rep)
      inputs.push_back(ref::random_bytes(rng, 2 + rng() % 300, alphabet, alphabet == 256 ? 0 : 'a'));
  inputs.push_back(ref::text(rng, 5000));
  for (const Bytes &T : inputs) {
    check_all_buffer_cases<TypeParam>(T, ref::forward(T));
    if (this->HasFatalFailure() || this->HasNonfatalFailure()) return;
  }
}

// ---- sort by doubling ----------------------------------------------------------

// Sends every reduced string down the doubling sort while it lives: to the
// end, or stopped after its first group and handed to the induced sort.
struct EveryReducedStringByDoubling {
  explicit EveryReducedStringByDoubling(bwts::name_sort how = bwts::name_sort::by_doubling) {
    bwts::g_name_sort = how;
  }
  ~EveryReducedStringByDoubling() { bwts::g_name_sort = bwts::name_sort::automatic; }
};
const bwts::name_sort kForcedSorts[] = {bwts::name_sort::by_doubling,
                                        bwts::name_sort::doubling_stopped};

// The doubling sort on its own, from the grouping by first symbol to the
// full order: few and many symbols, powers of a word (rotations equal for
// ever, which no number of doublings separates) and long factors.
TYPED_TEST(ForwardWidth, DoublingSortsRotationsOfNameStrings) {
  using Idx = TypeParam;
  std::mt19937 rng(6);
  for (int32_t k : {1, 2, 3, 40, 5000}) {
    for (int rep = 0; rep < 60; ++rep) {
      const int32_t n = 1 + rng() % 300;
      std::vector<int32_t> T(n);
      if (rep % 3 == 1) {  // a power of a word
        std::vector<int32_t> w(1 + rng() % 7);
        for (auto &x : w) x = rng() % k;
        for (int32_t i = 0; i < n; ++i) T[i] = w[i % w.size()];
      } else if (rep % 3 == 2) {  // powers of two words, then noise
        for (int32_t i = 0; i < n; ++i) {
          if (i < n / 3) T[i] = (i % 2) * (k - 1);
          else if (i < 2 * n / 3) T[i] = (i % 3 == 0) * (k - 1);
          else T[i] = rng() % k;
        }
      } else {
        for (auto &x : T) x = rng() % k;
      }
      SCOPED_TRACE("k=" + std::to_string(k) + " n=" + std::to_string(n) + " rep " + std::to_string(rep));
      const std::vector<uint8_t> fb = bits_from(ref::factor_starts(T.data(), n));
      std::vector<Idx> SA(n), ISA(n);
      for (int32_t i = 0; i < n; ++i) SA[i] = i;
      std::stable_sort(SA.begin(), SA.end(), [&](Idx a, Idx b) { return T[a] < T[b]; });
      for (int32_t i = n - 1, last = n - 1; i >= 0; --i) {
        if (i + 1 < n && T[SA[i]] != T[SA[i + 1]]) last = i;
        ISA[SA[i]] = last;
      }
      for (int32_t i = n - 1; i >= 0; --i)  // groups of one: sorted
        if (ISA[SA[i]] == i && (i == 0 || ISA[SA[i - 1]] != i)) SA[i] = -1;
      ASSERT_EQ(0, bwts::sort_rotations_by_doubling<Idx>(SA.data(), ISA.data(), fb.data(), (Idx)n));
      const std::vector<int32_t> order(SA.begin(), SA.end());
      ASSERT_TRUE(ref::is_sorted_order(T.data(), n, order.data()));
    }
  }
}

// The same inputs as above, every reduced string sorted by doubling: the
// renumbering from names to sorted slots and the way back are checked too,
// and, when doubling stops early, the names taken back from the ranks.
TYPED_TEST(ForwardWidth, MatchesReferenceWithEveryReducedStringSortedByDoubling) {
  std::mt19937 rng(31);
  std::vector<Bytes> inputs = ref::structured_inputs(rng);
  for (int alphabet : {2, 3, 256})
    for (int rep = 0; rep < 40; ++rep)
      inputs.push_back(ref::random_bytes(rng, 2 + rng() % 300, alphabet, alphabet == 256 ? 0 : 'a'));
  inputs.push_back(ref::wide_name_alphabet(rng, 2000));
  inputs.push_back(ref::text(rng, 2000));
  for (const bwts::name_sort how : kForcedSorts) {
    SCOPED_TRACE(how == bwts::name_sort::by_doubling ? "to the end" : "stopped");
    const EveryReducedStringByDoubling forced(how);
    for (const Bytes &T : inputs) {
      check_all_buffer_cases<TypeParam>(T, ref::forward(T));
      if (this->HasFatalFailure() || this->HasNonfatalFailure()) return;
    }
  }
}

// Longer inputs, several levels deep: the doubling sort at the first name
// level gives the same bytes as the induced sort of every level.
TEST(Forward, DoublingAtTheNameLevelsGivesTheSameBytesOnLongerInputs) {
  std::mt19937 rng(62);
  const Bytes inputs[] = {ref::text(rng, 300000),          ref::fibonacci(200000),
                          ref::thue_morse(1 << 17),        ref::period_doubling(1 << 17),
                          ref::wide_name_alphabet(rng, 1 << 18), ref::runs(rng, 100000, 3, 50),
                          ref::nested_power(9),            ref::tiny_factors(rng, 100000)};
  for (const Bytes &T : inputs) {
    const Bytes want = forward(T);
    for (const bwts::name_sort how : kForcedSorts) {
      const EveryReducedStringByDoubling forced(how);
      ASSERT_TRUE(want == forward(T)) << "n=" << T.size() << (int)how;
    }
  }
}

// Random DNA, twice: at the second name level there are many names for the
// positions, so doubling is chosen for speed, but the repeat would take it
// twenty passes; it gives up and the induced sort finishes. Same bytes as
// doubling to the end.
TEST(Forward, DoublingGivesUpOnLongRepeats) {
  std::mt19937 rng(63);
  const Bytes half = ref::random_bytes(rng, 1 << 20, 4, 'a');
  Bytes T = half;
  T.insert(T.end(), half.begin(), half.end());
  const Bytes automatic = forward(T);
  const EveryReducedStringByDoubling forced;
  ASSERT_TRUE(automatic == forward(T));
}

TEST(Forward, ArgumentErrorsTouchNothing) {
  uint8_t T[4] = {'b', 'a', 'n', 'a'}, U[4] = {1, 2, 3, 4};
  int32_t SA[4] = {9, 9, 9, 9};
  struct Case {
    const uint8_t *t;
    uint8_t *u;
    int32_t *sa;
    int32_t n;
  };
  const Case cases[] = {
      {nullptr, U, SA, 4}, {T, nullptr, SA, 4}, {T, U, nullptr, 4}, {T, U, SA, -1},
      {nullptr, U, SA, 1}, {T, nullptr, SA, 1}, {T, U, nullptr, 1}, {T, T, SA, -5},
  };
  int64_t SA64[4] = {9, 9, 9, 9};
  for (const Case &c : cases) {
    EXPECT_EQ(-1, bwts_forward(c.t, c.u, c.sa, c.n));
    EXPECT_EQ(-1, bwts_forward64(c.t, c.u, c.sa ? SA64 : nullptr, c.n));
    EXPECT_EQ(0, std::memcmp(T, "bana", 4));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(U, U + 4));
    EXPECT_EQ(std::vector<int32_t>(4, 9), std::vector<int32_t>(SA, SA + 4));
    EXPECT_EQ(std::vector<int64_t>(4, 9), std::vector<int64_t>(SA64, SA64 + 4));
  }
}

// ---- round trips ----------------------------------------------------------------

TEST(RoundTrip, ShortRandomStrings) {
  std::mt19937 rng(77);
  for (int alphabet : {1, 2, 3, 17, 256}) {
    for (int rep = 0; rep < 100; ++rep) {
      const Bytes x = ref::random_bytes(rng, rng() % 2000, alphabet);
      ASSERT_EQ(x, inverse(forward(x)));
      ASSERT_EQ(x, forward(inverse(x)));
    }
  }
}

TEST(RoundTrip, SeveralMegabytes) {
  std::mt19937 rng(3);
  const Bytes inputs[] = {
      ref::random_bytes(rng, 1 << 20, 256),
      ref::text(rng, 1 << 19),
      ref::runs(rng, 1 << 18, 4, 300),
      ref::fibonacci(1 << 18),
  };
  for (const Bytes &x : inputs) {
    // Plain comparisons: a failure must not print megabytes.
    const Bytes y = forward(x);
    ASSERT_FALSE(x == y);
    ASSERT_TRUE(x == inverse(y));
  }
  const Bytes y = ref::random_bytes(rng, 1 << 18, 3);
  ASSERT_TRUE(y == forward(inverse(y)));
}

}  // namespace

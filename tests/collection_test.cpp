// The extended transform of collections against its definition, its
// independence of the strings' order, its inverse, and its argument and
// memory contracts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/by_width.h"
#include "bwts.h"
#include "lib/alloc.h"
#include "support/collection_reference.h"
#include "support/calls.h"
#include "support/generators.h"
#include "support/reference.h"
#include "support/reports.h"
#include "support/thread_starts.h"
#include "support/walk_scope.h"

namespace {

using ref::Bytes;
using ref::Collection;

// Any width, on threads.
template <class I, class W>
int64_t forward_call(const uint8_t *T, const I *len, I count, uint8_t *U, I *rows, W *SA,
                     int threads) {
  const bwts_params p = calls::with_threads(threads);
  return bwts::by_width::collection_forward(T, len, count, U, rows, SA, &p);
}
template <class I, class W>
int64_t inverse_call(const uint8_t *in, const I *len, const I *rows, I count, uint8_t *out,
                     W *work, int threads) {
  const bwts_params p = calls::with_threads(threads);
  return bwts::by_width::collection_inverse(in, len, rows, count, out, work, &p);
}

struct Transformed {
  Bytes out;
  std::vector<int64_t> rows;
};

// One guard entry past every buffer, so that no pointer is null for empty
// collections and a write past the end shows.
// W is the work array's type (int32_t, uint32_t or int64_t).
template <class W>
Transformed forward(const Collection &c, int threads = 1, bool in_place = false) {
  using I = bwts::by_width::length_t<W>;
  const Bytes T = ref::concatenated(c);
  const size_t n = T.size();
  std::vector<I> len, rows(c.size() + 1, -7);
  std::vector<W> SA(n + 1, (W)-5);
  for (const Bytes &s : c) len.push_back((I)s.size());
  len.push_back(99);
  Bytes in = T, U(n + 1, 0xee);
  in.push_back(0x11);
  uint8_t *u = in_place ? in.data() : U.data();
  EXPECT_EQ(BWTS_OK, forward_call(in.data(), len.data(), (I)c.size(), u, rows.data(),
                                  SA.data(), threads));
  EXPECT_EQ(-7, rows[c.size()]) << "wrote past rows";
  EXPECT_EQ((W)-5, SA[n]) << "wrote past SA";
  Transformed t;
  t.out.assign(u, u + n);
  EXPECT_EQ(in_place ? 0x11 : 0xee, u[n]) << "wrote past the output";
  t.rows.assign(rows.begin(), rows.begin() + (long)c.size());
  return t;
}

template <class W>
Collection inverse(const Transformed &t, const Collection &shape, int threads = 1,
                   bool in_place = false) {
  using I = bwts::by_width::length_t<W>;
  const size_t n = t.out.size();
  std::vector<I> len, rows;
  std::vector<W> work(n + 1, 1234);
  for (size_t i = 0; i < shape.size(); ++i) {
    len.push_back((I)shape[i].size());
    rows.push_back((I)t.rows[i]);
  }
  len.push_back(99);
  rows.push_back(99);
  Bytes in = t.out, out(n + 1, 0xee);
  in.push_back(0x11);
  uint8_t *o = in_place ? in.data() : out.data();
  EXPECT_EQ(BWTS_OK, inverse_call(in.data(), len.data(), rows.data(), (I)shape.size(), o,
                                  work.data(), threads));
  EXPECT_EQ((W)1234, work[n]) << "wrote past the work array";
  EXPECT_EQ(in_place ? 0x11 : 0xee, o[n]) << "wrote past the output";
  Collection back;
  size_t at = 0;
  for (const Bytes &s : shape) {
    back.emplace_back(o + at, o + at + s.size());
    at += s.size();
  }
  return back;
}

Collection strings(std::initializer_list<const char *> list) {
  Collection c;
  for (const char *s : list) c.push_back(ref::bytes(s));
  return c;
}

// Small collections of every kind the definition has a case for.
std::vector<std::pair<std::string, Collection>> cases() {
  std::mt19937 rng(20);
  std::vector<std::pair<std::string, Collection>> all = {
      {"none", {}},
      {"one empty string", strings({""})},
      {"empty strings only", strings({"", "", ""})},
      {"one byte", strings({"x"})},
      {"one-byte strings", strings({"b", "a", "b", "c", "a"})},
      {"banana", strings({"banana"})},
      {"equal strings", strings({"abc", "abc", "abc"})},
      {"powers", strings({"abab", "aaaa", "ab", "a", "aa", "baba"})},
      {"same root, powers apart", strings({"ab", "c", "abab", "ababab", "ba"})},
      {"empty strings between", strings({"", "cab", "", "", "ab", ""})},
      {"prefixes of each other", strings({"a", "ab", "aba", "abab", "ababa"})},
      {"bytes 0 and 255", {Bytes{0, 255, 0}, Bytes{255}, Bytes{0}, Bytes{255, 255, 0, 0}}},
      {"decreasing", strings({"dcba", "cba", "ba"})},
      // Least rotations: the longest run of the least byte across the end,
      // several such runs, more of them than are compared one by one, and
      // many shorter runs before the longest.
      {"least byte's run across the end", strings({"aabcaa", "abaab", "baaab", "acaba"})},
      {"longest runs tied", strings({"aabaacaab", "caabaab", "abaabaab"})},
      {"many longest runs", strings({"abababababababababc", "abababababababababab",
                                     "acabababababababababab"})},
      {"short runs before the longest", strings({"bababababababababababaab", "cacacacacacacacacaac"})},
  };
  for (int k = 0; k < 30; ++k) {
    const int alphabet = 1 + k % 4;
    all.push_back({"random " + std::to_string(k),
                   ref::random_collection(rng, 1 + k % 9, 1 + k % 17, alphabet)});
  }
  // Enough strings that the sort reduces them and recurses.
  for (int k = 0; k < 4; ++k)
    all.push_back({"many " + std::to_string(k), ref::random_collection(rng, 60, 12, 2 + k % 2)});
  // Long, nearly equal strings, as in collections of genomes.
  Collection similar;
  const Bytes base = ref::random_bytes(rng, 120, 4, 'a');
  for (int k = 0; k < 5; ++k) {
    Bytes s = base;
    s[rng() % s.size()] = (uint8_t)('a' + rng() % 4);
    similar.push_back(s);
  }
  all.push_back({"similar", similar});
  return all;
}

template <class W>
void check_against_reference(int threads, bool in_place) {
  for (const auto &[name, c] : cases()) {
    SCOPED_TRACE(name);
    const Transformed t = forward<W>(c, threads, in_place);
    const std::vector<ref::Rotation> sorted = ref::sorted_collection_rotations(c);
    EXPECT_EQ(ref::str(ref::last_bytes(c, sorted)), ref::str(t.out));
    for (size_t i = 0; i < c.size(); ++i) {
      if (c[i].empty()) {
        EXPECT_EQ(0, t.rows[i]) << "string " << i;
      } else {
        EXPECT_TRUE(ref::row_fits(c, sorted, i, t.rows[i])) << "string " << i;
      }
    }
    EXPECT_EQ(c, inverse<W>(t, c, threads, in_place));
  }
}

TEST(Collection, MatchesReference32) { check_against_reference<int32_t>(1, false); }
TEST(Collection, MatchesReferenceU32) { check_against_reference<uint32_t>(1, false); }
TEST(Collection, MatchesReference64) { check_against_reference<int64_t>(1, false); }
TEST(Collection, MatchesReferenceInPlace) {
  check_against_reference<int32_t>(1, true);
  check_against_reference<uint32_t>(1, true);
  check_against_reference<int64_t>(1, true);
}
TEST(Collection, MatchesReferenceThreads) {
  check_against_reference<int32_t>(3, false);
  check_against_reference<uint32_t>(2, false);
}

TEST(Collection, Banana) {
  const Transformed t = forward<int32_t>(strings({"banana"}));
  EXPECT_EQ("nnbaaa", ref::str(t.out));
  EXPECT_EQ(3, t.rows[0]);  // a < ana < anana < banana
}

// A text's Lyndon factors, taken as a collection, give its bijective
// transform, whatever their order.
TEST(Collection, LyndonFactorsGiveTheTextsTransform) {
  std::mt19937 rng(7);
  std::vector<Bytes> texts = {ref::bytes("banana"), ref::bytes("abracadabra"),
                              ref::fibonacci(200), ref::thue_morse(256),
                              ref::lyndon_runs(300, 7), ref::text(rng, 400)};
  for (int k = 0; k < 10; ++k) texts.push_back(ref::random_bytes(rng, 1 + rng() % 300, 3, 'a'));
  for (const Bytes &T : texts) {
    SCOPED_TRACE(ref::str(T).substr(0, 40));
    const std::vector<int32_t> starts = ref::factor_starts(T.data(), (int32_t)T.size(), true);
    Collection factors;
    for (size_t x = 0; x + 1 < starts.size(); ++x)
      factors.emplace_back(T.begin() + starts[x], T.begin() + starts[x + 1]);
    std::shuffle(factors.begin(), factors.end(), rng);
    EXPECT_EQ(ref::str(ref::forward(T)), ref::str(forward<int32_t>(factors).out));
  }
}

// The same strings in any order give the same transform, and each string's
// row still spells it.
TEST(Collection, OrderDoesNotMatter) {
  std::mt19937 rng(3);
  for (int k = 0; k < 20; ++k) {
    Collection c = ref::random_collection(rng, 2 + k, 3 + k * 20, 2 + k % 3);
    c.push_back(c[0]);  // a string twice
    const Bytes first = forward<int64_t>(c).out;
    for (int shuffle = 0; shuffle < 3; ++shuffle) {
      std::shuffle(c.begin(), c.end(), rng);
      const Transformed t = forward<int64_t>(c, 1 + shuffle);
      EXPECT_EQ(first, t.out);
      EXPECT_EQ(c, inverse<int64_t>(t, c, 1 + shuffle));
    }
  }
}

// Enough bytes for several threads' shares in both directions: the output
// must not depend on the thread count.
TEST(Collection, ThreadCountsAgree) {
  std::mt19937 rng(11);
  Collection reads;
  const Bytes genome = ref::random_bytes(rng, 20000, 4, 'A');
  for (int k = 0; k < 4000; ++k) {
    const size_t at = rng() % (genome.size() - 150);
    reads.emplace_back(genome.begin() + (long)at, genome.begin() + (long)at + 50 + rng() % 100);
  }
  reads.push_back(Bytes(70000, 'A'));  // one long string alone in a share
  const Transformed one = forward<int32_t>(reads, 1);
  for (int threads : {2, 4, 0}) {
    SCOPED_TRACE(threads);
    const Transformed t = forward<int32_t>(reads, threads);
    EXPECT_EQ(one.out, t.out);
    thread_starts::StartScope s(thread_starts::counting_start);
    EXPECT_EQ(reads, inverse<int32_t>(one, reads, threads));
    if (threads > 1) {
      EXPECT_GT(thread_starts::starts, 0) << "no thread started";
    }
  }
  EXPECT_EQ(reads, inverse<int32_t>(one, reads, 1, true));
  // A few bytes are done before a thread would have started.
  const Collection few = strings({"banana", "", "abc"});
  const Transformed t = forward<int32_t>(few);
  thread_starts::StartScope s(thread_starts::counting_start);
  EXPECT_EQ(few, inverse<int32_t>(t, few, 2));
  EXPECT_EQ(few, inverse<int64_t>(t, few, 3, true));
  EXPECT_EQ(0, thread_starts::starts) << "threads started for ten bytes";
}

// Long strings are spelled by segments between sampled rows: plain ones,
// powers of long roots and of short ones, equal ones, beside many short
// ones, on one thread and two, one row a step and two.
TEST(Collection, LongStrings) {
  std::mt19937 rng(5);
  Collection c;
  c.push_back(ref::random_bytes(rng, 40000, 4, 'a'));
  c.push_back(ref::power(ref::random_bytes(rng, 3001, 3, 'a'), 3001 * 7));
  const Bytes twice = ref::random_bytes(rng, 18000, 2, 'a');
  c.push_back(twice);
  for (int k = 0; k < 300; ++k) c.push_back(ref::random_bytes(rng, 1 + rng() % 150, 4, 'a'));
  c.push_back(twice);
  c.push_back(Bytes(20000, 'c'));
  c.push_back(ref::power(ref::bytes("ab"), 30000));
  c.push_back(ref::fibonacci(25000));
  for (int threads : {1, 2}) {
    const Transformed t = forward<int32_t>(c, threads);
    EXPECT_EQ(c, inverse<int32_t>(t, c, threads));
    EXPECT_EQ(c, inverse<int64_t>(t, c, threads, true));
  }
  {
    const Transformed t = forward<int32_t>(c);
    for (bwts::walk_choice walk : {bwts::walk_choice::two_rows, bwts::walk_choice::one_row}) {
      SCOPED_TRACE(walk == bwts::walk_choice::two_rows ? "two rows a step" : "one row a step");
      WalkScope scope(walk);
      EXPECT_EQ(c, inverse<int32_t>(t, c));
      EXPECT_EQ(c, inverse<int64_t>(t, c, 1, true));
      EXPECT_EQ(c, inverse<uint32_t>(t, c));
    }
  }
  // Without the segments' tables: one byte at a time, the same strings.
  const Transformed t = forward<int32_t>(c);
  bwts::g_alloc = {[](size_t) -> void * { return nullptr; },
                   [](size_t) -> void * { return nullptr; }, [](void *) {}};
  const Collection back = inverse<int32_t>(t, c, 2);
  bwts::reset_alloc_hooks();
  EXPECT_EQ(c, back);
}

// Any rows give the strings a plain walk of LF spells from them, even rows
// no forward transform gives: several long strings that share rows, so that
// their walks run into each other's segments; short strings whose walks all
// stay on one cycle, so that the long strings' bytes are too few to stage
// the segments no short walk met; long strings shorter than their cycles.
TEST(Collection, AnyRowsSpellWhatTheirWalksSpell) {
  struct shape_case {
    const char *name;
    int64_t n;
    std::function<int64_t(int k)> length;  // of string k
    std::function<int64_t(int k, std::mt19937 &)> row;
  };
  const shape_case shapes[] = {
      {"long strings sharing rows", 100000, [](int k) { return k % 3 ? 20000 : 7; },
       [](int k, std::mt19937 &rng) { return k % 2 ? 12345 : (int64_t)(rng() % 100000); }},
      {"short walks on one cycle", 400000, [](int k) { return k == 0 ? 20000 : 100; },
       [](int k, std::mt19937 &rng) { return k == 0 ? (int64_t)(rng() % 400000) : 777; }},
      {"long strings from random rows", 300000, [](int k) { return 16384 + 1000 * (k % 5); },
       [](int, std::mt19937 &rng) { return (int64_t)(rng() % 300000); }},
  };
  for (const shape_case &sc : shapes) {
    SCOPED_TRACE(sc.name);
    std::mt19937 rng(9);
    Transformed t;
    t.out = ref::random_bytes(rng, (size_t)sc.n, 3, 'a');
    Collection shape;
    int k = 0;
    for (int64_t left = sc.n; left > 0; ++k) {
      const int64_t len = std::min<int64_t>(left, sc.length(k));
      shape.push_back(Bytes((size_t)len));
      t.rows.push_back(sc.row(k, rng));
      left -= len;
    }
    // The walk by its definition: stable LF, each string from its end.
    const size_t n = t.out.size();
    std::vector<size_t> lf(n), start(257, 0);
    for (uint8_t x : t.out) ++start[x + 1];
    for (int c = 0; c < 256; ++c) start[c + 1] += start[c];
    for (size_t i = 0; i < n; ++i) lf[i] = start[t.out[i]]++;
    Collection want;
    for (size_t i = 0; i < shape.size(); ++i) {
      Bytes s(shape[i].size());
      size_t row = (size_t)t.rows[i];
      for (size_t x = s.size(); x > 0; row = lf[row]) s[--x] = t.out[row];
      want.push_back(s);
    }
    EXPECT_EQ(want, inverse<int32_t>(t, shape));
    EXPECT_EQ(want, inverse<int64_t>(t, shape, 2));
    EXPECT_EQ(want, inverse<uint32_t>(t, shape, 2));
    WalkScope scope(bwts::walk_choice::two_rows);
    EXPECT_EQ(want, inverse<int32_t>(t, shape));
  }
}

// The progress forms give the plain forms' results and report the plain
// transforms' phases: the forward factorising (the least rotations), every
// level of the sort and emitting; the inverse its phase, then its walk from
// 0, rising and below n. Trivial and refused calls report nothing.
using reports::record32;
using reports::Report;
using reports::Reports;

// The _ex params for threads with the recording callback.
bwts_params recording(int threads, Reports *got) {
  bwts_params p = calls::with_threads(threads);
  p.progress = reports::record;
  p.user = got;
  return p;
}

template <class W>
Reports forward_reports(const Collection &c, int threads) {
  using I = bwts::by_width::length_t<W>;
  SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(8 * sizeof(I)) + " bits");
  const Transformed plain = forward<W>(c, threads);
  const Bytes T = ref::concatenated(c);
  const size_t n = T.size();
  std::vector<I> len, rows(c.size());
  std::vector<W> SA(n);
  for (const Bytes &s : c) len.push_back((I)s.size());
  Bytes U(n);
  Reports got;
  const bwts_params p = recording(threads, &got);
  EXPECT_EQ(BWTS_OK, bwts::by_width::collection_forward(T.data(), len.data(), (I)c.size(),
                                                        U.data(), rows.data(), SA.data(), &p));
  EXPECT_EQ(plain.out, U);
  EXPECT_EQ(plain.rows, std::vector<int64_t>(rows.begin(), rows.end()));
  return got;
}

template <class W>
Reports inverse_reports(const Transformed &t, const Collection &shape, int threads) {
  using I = bwts::by_width::length_t<W>;
  SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(8 * sizeof(I)) + " bits");
  const Collection plain = inverse<W>(t, shape, threads);
  const size_t n = t.out.size();
  std::vector<I> len, rows;
  std::vector<W> work(n);
  for (size_t i = 0; i < shape.size(); ++i) {
    len.push_back((I)shape[i].size());
    rows.push_back((I)t.rows[i]);
  }
  Bytes out(n);
  Reports got;
  const bwts_params p = recording(threads, &got);
  EXPECT_EQ(BWTS_OK, bwts::by_width::collection_inverse(t.out.data(), len.data(), rows.data(),
                                                        (I)shape.size(), out.data(),
                                                        work.data(), &p));
  EXPECT_TRUE(ref::concatenated(plain) == out);
  return got;
}

TEST(Collection, ProgressReportsThePlainPhases) {
  std::mt19937 rng(21);
  const Collection c = ref::random_collection(rng, 600, 40, 2);
  const int64_t n = (int64_t)ref::concatenated(c).size();
  for (int threads : {1, 2}) {
    for (const Reports &got : {forward_reports<int32_t>(c, threads),
                               forward_reports<uint32_t>(c, threads),
                               forward_reports<int64_t>(c, threads)}) {
      ASSERT_GE(got.size(), 5u);
      EXPECT_EQ(BWTS_PHASE_FACTOR, got.front().phase);
      EXPECT_EQ(n, got.front().length);
      EXPECT_EQ(BWTS_PHASE_SORT, got[1].phase);
      EXPECT_EQ(n, got[1].length);
      EXPECT_EQ(BWTS_PHASE_SORT, got[2].phase) << "the strings' names are sorted a level down";
      EXPECT_EQ(1, got[2].level);
      EXPECT_EQ(BWTS_PHASE_EMIT, got.back().phase);
      for (size_t i = 1; i + 1 < got.size(); ++i)
        EXPECT_TRUE(got[i].phase == BWTS_PHASE_SORT || got[i].phase == BWTS_PHASE_SORT_UP) << i;
    }
  }
  // The inverse on 3 MB: long strings (by segments) among short ones, from
  // any rows.
  Transformed t;
  t.out = ref::random_bytes(rng, 3 << 20, 4, 'a');
  Collection shape;
  for (int64_t left = (int64_t)t.out.size(), k = 0; left > 0; ++k) {
    const int64_t len = std::min<int64_t>(left, k % 4 ? 100 : 40000);
    shape.push_back(Bytes((size_t)len));
    t.rows.push_back((int64_t)(rng() % t.out.size()));
    left -= len;
  }
  const int64_t m = (int64_t)t.out.size();
  for (int threads : {1, 2}) {
    for (const Reports &got : {inverse_reports<int32_t>(t, shape, threads),
                               inverse_reports<uint32_t>(t, shape, threads),
                               inverse_reports<int64_t>(t, shape, threads)}) {
      ASSERT_GE(got.size(), 4u) << "a report every million rows or so";
      EXPECT_EQ(BWTS_PHASE_INVERSE, got[0].phase);
      EXPECT_EQ(m, got[0].length);
      EXPECT_EQ(0, got[1].length);
      for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(BWTS_PHASE_WALK, got[i].phase);
        EXPECT_LT(got[i].length, m);
        if (i > 1) {
          EXPECT_GT(got[i].length, got[i - 1].length);
        }
      }
    }
  }
  // Nothing to report.
  const uint8_t x[2] = {'b', 'a'};
  uint8_t out[2];
  int32_t len1[1] = {1}, len2[1] = {2}, rows[1] = {0}, far[1] = {5}, work[2];
  Reports got;
  EXPECT_EQ(BWTS_OK, bwts_collection_forward_mt_progress(x, len1, 1, out, rows, work, 1, record32,
                                                         &got));
  EXPECT_EQ(BWTS_OK, bwts_collection_inverse_mt_progress(x, len1, rows, 1, out, work, 1, record32,
                                                         &got));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_collection_inverse_mt_progress(x, len2, far, 1, out, work,
                                                                     1, record32, &got));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_collection_forward_mt_progress(x, len2, 1, out, rows, work,
                                                                     -1, record32, &got));
  EXPECT_TRUE(got.empty());
}

TEST(Collection, ArgumentErrorsTouchNothing) {
  const Bytes T = ref::bytes("abcab");
  int32_t len[2] = {3, 2};
  const int32_t big[2] = {INT32_MAX, 1}, negative[2] = {3, -1};
  uint8_t U[5];
  int32_t rows[2], SA[5];
  const struct {
    const char *what;
    const uint8_t *T;
    const int32_t *len;
    int32_t count;
    uint8_t *U;
    int32_t *rows, *SA;
    int threads;
  } bad[] = {
      {"null T", nullptr, len, 2, U, rows, SA, 1},
      {"null lengths", T.data(), nullptr, 2, U, rows, SA, 1},
      {"null U", T.data(), len, 2, nullptr, rows, SA, 1},
      {"null rows", T.data(), len, 2, U, nullptr, SA, 1},
      {"null SA", T.data(), len, 2, U, rows, nullptr, 1},
      {"negative count", T.data(), len, -1, U, rows, SA, 1},
      {"negative length", T.data(), negative, 2, U, rows, SA, 1},
      {"lengths past 2^31", T.data(), big, 2, U, rows, SA, 1},
      {"negative threads", T.data(), len, 2, U, rows, SA, -1},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.what);
    std::memset(U, 0x5c, sizeof U);
    std::fill(rows, rows + 2, -9);
    EXPECT_EQ(BWTS_ERROR_ARGUMENT,
              forward_call(b.T, b.len, b.count, b.U, b.rows, b.SA, b.threads));
    EXPECT_EQ(Bytes(5, 0x5c), Bytes(U, U + 5));
    EXPECT_EQ(-9, rows[0]);
    EXPECT_EQ(-9, rows[1]);
  }
  // No bytes: the byte buffers may be null, and with no strings the arrays.
  const int32_t zero[2] = {0, 0};
  EXPECT_EQ(BWTS_OK, bwts_collection_forward(nullptr, zero, 2, nullptr, rows, nullptr));
  EXPECT_EQ(0, rows[0]);
  EXPECT_EQ(BWTS_OK, bwts_collection_forward(nullptr, nullptr, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(BWTS_OK, bwts_collection_inverse(nullptr, zero, rows, 2, nullptr, nullptr));
  EXPECT_EQ(BWTS_OK, bwts_collection_inverse(nullptr, nullptr, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_collection_forward(nullptr, zero, 2, nullptr, nullptr,
                                                         nullptr));
  int64_t len64[2] = {INT64_MAX, 1}, rows64[2], SA64[5];
  EXPECT_EQ(BWTS_ERROR_ARGUMENT,
            bwts_collection_forward64(T.data(), len64, 2, U, rows64, SA64));

  // The inverse: the same, and rows outside the transform (an empty
  // string's row is not read).
  const int32_t good_rows[2] = {1, 4}, high[2] = {1, 5}, low[2] = {-1, 0};
  const int32_t empty_len[3] = {3, 0, 2}, empty_rows[3] = {1, -40, 4};
  int32_t work[5];
  const struct {
    const char *what;
    const int32_t *len, *rows;
    int32_t count;
    uint8_t *out;
    int threads;
    int32_t status;
  } inv[] = {
      {"null lengths", nullptr, good_rows, 2, U, 1, BWTS_ERROR_ARGUMENT},
      {"null rows", len, nullptr, 2, U, 1, BWTS_ERROR_ARGUMENT},
      {"null output", len, good_rows, 2, nullptr, 1, BWTS_ERROR_ARGUMENT},
      {"negative count", len, good_rows, -2, U, 1, BWTS_ERROR_ARGUMENT},
      {"negative length", negative, good_rows, 2, U, 1, BWTS_ERROR_ARGUMENT},
      {"row past the end", len, high, 2, U, 1, BWTS_ERROR_ARGUMENT},
      {"negative row", len, low, 2, U, 1, BWTS_ERROR_ARGUMENT},
      {"negative threads", len, good_rows, 2, U, -3, BWTS_ERROR_ARGUMENT},
      {"empty string's row ignored", empty_len, empty_rows, 3, U, 1, BWTS_OK},
  };
  for (const auto &b : inv) {
    SCOPED_TRACE(b.what);
    std::memset(U, 0x5c, sizeof U);
    EXPECT_EQ(b.status, inverse_call(T.data(), b.len, b.rows, b.count, b.out, work, b.threads));
    if (b.status != BWTS_OK) {
      EXPECT_EQ(Bytes(5, 0x5c), Bytes(U, U + 5));
    }
  }
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_collection_inverse(nullptr, len, good_rows, 2, U, work));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_collection_inverse(T.data(), len, good_rows, 2, U, nullptr));
}

// Each of the forward's requests fails in turn: the call reports it, leaves
// the strings and the rows as they were (in place too: the sort lays the
// strings out in the output) and releases everything it took.
int g_requests, g_fail_at, g_live;
void *failing(size_t bytes, bool zero) {
  if (++g_requests == g_fail_at) return nullptr;
  ++g_live;
  return zero ? std::calloc(1, bytes) : std::malloc(bytes);
}
void *failing_alloc(size_t bytes) { return failing(bytes, false); }
void *failing_zalloc(size_t bytes) { return failing(bytes, true); }
void counted_free(void *p) {
  ASSERT_NE(nullptr, p);
  --g_live;
  std::free(p);
}

TEST(Collection, MemoryFailureTouchesNothing) {
  const Collection c = strings({"mississippi", "", "banana", "abab", "ab"});
  const Bytes T = ref::concatenated(c);
  const int32_t n = (int32_t)T.size();
  std::vector<int32_t> len;
  for (const Bytes &s : c) len.push_back((int32_t)s.size());
  bwts::g_alloc = {failing_alloc, failing_zalloc, counted_free};
  for (g_fail_at = 1;; ++g_fail_at) {
    SCOPED_TRACE(g_fail_at);
    int32_t status = BWTS_OK;
    for (bool in_place : {false, true}) {
      g_requests = g_live = 0;
      Bytes in = T, U(n, 0x5c);
      std::vector<int32_t> rows(c.size(), -9), SA(n);
      uint8_t *u = in_place ? in.data() : U.data();
      status = bwts_collection_forward(in.data(), len.data(), 5, u, rows.data(), SA.data());
      EXPECT_EQ(0, g_live);
      if (status == BWTS_OK) break;
      EXPECT_EQ(BWTS_ERROR_MEMORY, status);
      // rows is the transform's table of strings from the start, so only T
      // is kept on failure.
      EXPECT_EQ(T, in);
    }
    if (status == BWTS_OK) break;
  }
  bwts::reset_alloc_hooks();
  EXPECT_GT(g_fail_at, 4);
}

}  // namespace

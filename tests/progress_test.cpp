// The _progress entry points: the same results as the plain ones, and phase
// reports in order - factorising, one report per sorting level with levels
// counting up and lengths shrinking, back up, emitting; on long inputs how far
// the long levels' scans and the inverse's walk have come - with nested calls
// reporting nothing to the outer caller.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bwts.h"
#include "forward/forward.h"
#include "support/generators.h"
#include "support/reference.h"
#include "support/reports.h"

namespace {

using ref::Bytes;

using reports::record32;
using reports::record64;
using reports::Report;
using reports::Reports;

// Forward through both entry points: same output and same SA, and the reports
// the one with progress made.
Reports forward_reports(const Bytes &in) {
  const int32_t n = (int32_t)in.size();
  Bytes plain(in.size()), with(in.size());
  std::vector<int32_t> sa_plain(in.size() + 1), sa_with(in.size() + 1);
  Reports got;
  EXPECT_EQ(BWTS_OK, bwts_forward(in.data(), plain.data(), sa_plain.data(), n));
  EXPECT_EQ(BWTS_OK, bwts_forward_progress(in.data(), with.data(), sa_with.data(), n, record32, &got));
  EXPECT_EQ(plain, with);
  EXPECT_EQ(sa_plain, sa_with);
  return got;
}

TEST(Progress, ForwardReportsEachPhaseAndEveryLevelInOrder) {
  std::mt19937 rng(3);
  const std::vector<Bytes> inputs = {ref::bytes("banana"), ref::bytes("mississippi"),
                                     ref::fibonacci(5000), ref::random_bytes(rng, 20000, 256),
                                     ref::random_bytes(rng, 3000, 2)};
  for (const Bytes &in : inputs) {
    SCOPED_TRACE("length " + std::to_string(in.size()));
    const int32_t n = (int32_t)in.size();
    const Reports got = forward_reports(in);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ((Report{BWTS_PHASE_FACTOR, 0, n}), got.front());
    EXPECT_EQ((Report{BWTS_PHASE_SORT, 0, n}), got[1]);
    EXPECT_EQ((Report{BWTS_PHASE_EMIT, 0, n}), got.back());
    // Down through the levels...
    size_t i = 2;
    for (; i + 1 < got.size() && got[i].phase == BWTS_PHASE_SORT; ++i) {
      EXPECT_EQ(got[i - 1].level + 1, got[i].level);
      EXPECT_LE(got[i].length, got[i - 1].length / 2) << "a reduced string has at most half";
      EXPECT_GT(got[i].length, 0);
    }
    // ...then back up, deepest first, each level with the length it had going
    // down, level 0 last.
    const int32_t deepest = got[i - 1].level;
    int32_t above = deepest;
    for (; i + 1 < got.size(); ++i) {
      EXPECT_EQ(BWTS_PHASE_SORT_UP, got[i].phase);
      EXPECT_LT(got[i].level, above);
      above = got[i].level;
      EXPECT_EQ(got[1 + got[i].level].length, got[i].length);
    }
    if (deepest > 0) {
      EXPECT_EQ(0, above) << "level 0 is not reported on the way back up";
    }
  }
  // banana's two LMS substrings an an are equal: one level down, two names,
  // and back up to level 0.
  const Reports banana = forward_reports(ref::bytes("banana"));
  ASSERT_EQ(5u, banana.size());
  EXPECT_EQ((Report{BWTS_PHASE_SORT, 1, 2}), banana[2]);
  EXPECT_EQ((Report{BWTS_PHASE_SORT_UP, 0, 6}), banana[3]);
  // The Fibonacci word recurses deeply.
  EXPECT_GE(forward_reports(ref::fibonacci(5000)).size(), 8u);
}

TEST(Progress, InverseReportsOnePhase) {
  for (const char *s : {"annbaa", "ipssmpissii", "ab"}) {
    const Bytes in = ref::bytes(s);
    const int32_t n = (int32_t)in.size();
    Bytes plain(in.size()), with(in.size());
    std::vector<int32_t> w1(in.size()), w2(in.size());
    Reports got;
    EXPECT_EQ(BWTS_OK, bwts_inverse(in.data(), plain.data(), w1.data(), n));
    EXPECT_EQ(BWTS_OK, bwts_inverse_progress(in.data(), with.data(), w2.data(), n, record32, &got));
    EXPECT_EQ(plain, with);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ((Reports{{BWTS_PHASE_INVERSE, 0, n}}), got);
  }
}

// A long inverse reports its walk through the cycles as it goes, on any
// number of threads and either width: after the phase itself, rows walked so
// far, rising and below n. Every way gives the same output (the short cases
// above compare the progress forms with the plain ones).
TEST(Progress, LongInverseReportsItsWalk) {
  std::mt19937 rng(5);
  const Bytes in = ref::random_bytes(rng, 4 << 20, 4);  // two reports from half of it
  const int32_t n = (int32_t)in.size();
  Bytes first;  // every way gives the same output
  std::vector<int32_t> w(in.size());
  std::vector<int64_t> w64(in.size());
  std::vector<uint32_t> wu(in.size());
  const struct {
    int32_t threads;
    bool wide, u32;
  } ways[] = {{1, false, false}, {2, false, false}, {2, true, false}, {1, false, true},
              {2, false, true}};
  for (const auto &way : ways) {
    const int32_t threads = way.threads;
    const bool wide = way.wide;
    SCOPED_TRACE(std::to_string(threads) +
                 (wide ? " threads, 64-bit" : way.u32 ? " threads, unsigned 32-bit" : " threads"));
    Bytes out(in.size());
    Reports got;
    if (way.u32)
      EXPECT_EQ(BWTS_OK, bwts_inverse_u32_mt_progress(in.data(), out.data(), wu.data(), n, threads,
                                                      record64, &got));
    else if (wide)
      EXPECT_EQ(BWTS_OK, bwts_inverse64_mt_progress(in.data(), out.data(), w64.data(), n, threads,
                                                    record64, &got));
    else if (threads == 1)
      EXPECT_EQ(BWTS_OK, bwts_inverse_progress(in.data(), out.data(), w.data(), n, record32, &got));
    else
      EXPECT_EQ(BWTS_OK, bwts_inverse_mt_progress(in.data(), out.data(), w.data(), n, threads,
                                                  record32, &got));
    if (first.empty()) first = out;
    EXPECT_TRUE(out == first);
    ASSERT_GE(got.size(), 3u) << "a report every million rows or so";
    EXPECT_EQ((Report{BWTS_PHASE_INVERSE, 0, n}), got[0]);
    for (size_t i = 1; i < got.size(); ++i) {
      EXPECT_EQ(BWTS_PHASE_WALK, got[i].phase);
      EXPECT_LT(got[i].length, n);
      if (i > 1) {
        EXPECT_GT(got[i].length, got[i - 1].length);
      }
    }
  }
}

// A long forward reports how far each long level's scans have come: after
// each level's own report, rising, at most the level's length; on the way
// back up from half of it; level 0 ends complete. Short levels report none.
// The reports are the same on any number of threads and either width (only
// the calling thread scans), and so is the output.
TEST(Progress, LongForwardReportsItsLevelsScans) {
  const Bytes in = ref::fibonacci(6 << 20);  // level 1 has 2.3 Mi symbols
  const int32_t n = (int32_t)in.size();
  Bytes plain(in.size());
  std::vector<int32_t> sa(in.size());
  ASSERT_EQ(BWTS_OK, bwts_forward(in.data(), plain.data(), sa.data(), n));
  std::vector<int64_t> sa64(in.size());
  Reports first;
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way == 0 ? "1 thread" : way == 1 ? "2 threads" : "2 threads, 64-bit");
    Bytes out(in.size());
    Reports got;
    if (way == 0)
      EXPECT_EQ(BWTS_OK, bwts_forward_progress(in.data(), out.data(), sa.data(), n, record32, &got));
    else if (way == 1)
      EXPECT_EQ(BWTS_OK, bwts_forward_mt_progress(in.data(), out.data(), sa.data(), n, 2, record32,
                                                  &got));
    else
      EXPECT_EQ(BWTS_OK, bwts_forward64_mt_progress(in.data(), out.data(), sa64.data(), n, 2,
                                                    record64, &got));
    EXPECT_TRUE(out == plain);
    if (way == 0) {
      first = got;
    } else {
      EXPECT_TRUE(got == first) << "the reports depend on the threads or the width";
      continue;
    }
    const reports::Scans scans = reports::check_scans(got);
    EXPECT_EQ(2, scans.down) << "levels 0 and 1 on the way down";
    EXPECT_EQ(2, scans.up) << "and back up";
    ASSERT_GE(scans.last, 0);
    EXPECT_EQ((Report{BWTS_PHASE_SORT_SCAN, 0, n}), got[(size_t)scans.last]);
    EXPECT_EQ(BWTS_PHASE_EMIT, got[(size_t)scans.last + 1].phase);
    EXPECT_GE(got.size(), 20u) << "a report every 2 Mi slots scanned: 16 for level 0 alone";
  }
}

// A long level sorted by prefix doubling reports its passes as the scans of
// the other levels do: rising, within its length, ending at it, and more than
// once (a Fibonacci string takes many passes, each of them long).
TEST(Progress, LongLevelSortedByDoublingReportsItsPasses) {
  const Bytes in = ref::fibonacci(6 << 20);  // level 1 has 2.3 Mi symbols
  const int32_t n = (int32_t)in.size();
  Bytes plain(in.size()), out(in.size());
  std::vector<int32_t> sa(in.size());
  ASSERT_EQ(BWTS_OK, bwts_forward(in.data(), plain.data(), sa.data(), n));
  Reports got;
  bwts::g_name_sort = bwts::name_sort::by_doubling;
  const int32_t status = bwts_forward_progress(in.data(), out.data(), sa.data(), n, record32, &got);
  bwts::g_name_sort = bwts::name_sort::automatic;
  ASSERT_EQ(BWTS_OK, status);
  EXPECT_TRUE(out == plain);
  size_t at = 0;
  while (at < got.size() && !(got[at].phase == BWTS_PHASE_SORT && got[at].level == 1)) ++at;
  ASSERT_LT(at, got.size()) << "no level 1";
  const int32_t m = got[at].length;
  ASSERT_GE(m, 1 << 21);
  int32_t done = 0, reports = 0;
  for (++at; at < got.size() && got[at].phase == BWTS_PHASE_SORT_SCAN; ++at, ++reports) {
    EXPECT_EQ(1, got[at].level);
    EXPECT_GT(got[at].length, done) << "not rising";
    EXPECT_LE(got[at].length, m);
    done = got[at].length;
  }
  EXPECT_GE(reports, 4);
  EXPECT_EQ(m, done) << "the level does not end at its length";
  ASSERT_LT(at, got.size());
  EXPECT_EQ(BWTS_PHASE_SORT_UP, got[at].phase) << "doubling sorted level 1 to the end";
}

// Trivial and refused calls report nothing and return what the plain ones do;
// a null callback is allowed.
TEST(Progress, NothingToReport) {
  uint8_t b[2] = {'x', 'y'}, out[2] = {0, 0};
  int32_t w[2] = {0, 0};
  Reports got;
  for (int32_t n : {0, 1}) {
    EXPECT_EQ(BWTS_OK, bwts_forward_progress(b, out, w, n, record32, &got));
    EXPECT_EQ(BWTS_OK, bwts_inverse_progress(b, out, w, n, record32, &got));
  }
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_forward_progress(nullptr, out, w, 2, record32, &got));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_inverse_progress(b, out, nullptr, 2, record32, &got));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_forward_progress(b, out, w, -1, record32, &got));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(BWTS_OK, bwts_forward_progress(b, out, w, 2, nullptr, nullptr));
  EXPECT_EQ('y', out[0]);
  EXPECT_EQ(BWTS_OK, bwts_inverse_progress(out, out, w, 2, nullptr, nullptr));
  EXPECT_EQ('x', out[0]);
}

// A callback that runs transforms of its own: the inner ones with progress
// report to their own callback only, plain ones to nobody, and the outer
// sequence of levels is undisturbed.
struct Nested {
  Reports outer, inner;
};
void nest(void *user, int32_t phase, int32_t level, int32_t length) {
  Nested *st = static_cast<Nested *>(user);
  st->outer.push_back({phase, level, length});
  uint8_t in[6] = {'b', 'a', 'n', 'a', 'n', 'a'}, out[6];
  int32_t w[6];
  bwts_forward(in, out, w, 6);
  bwts_forward_progress(in, out, w, 6, record32, &st->inner);
}

TEST(Progress, NestedCallsReportToTheirOwnCallerOnly) {
  const Bytes in = ref::fibonacci(3000);
  const Reports alone = forward_reports(in);
  Nested st;
  Bytes out(in.size());
  std::vector<int32_t> sa(in.size());
  ASSERT_EQ(BWTS_OK, bwts_forward_progress(in.data(), out.data(), sa.data(), (int32_t)in.size(),
                                           nest, &st));
  EXPECT_EQ(alone, st.outer);
  const Reports banana = forward_reports(ref::bytes("banana"));
  ASSERT_EQ(alone.size() * banana.size(), st.inner.size());
  for (size_t i = 0; i < st.inner.size(); ++i) EXPECT_EQ(banana[i % banana.size()], st.inner[i]);
}

}  // namespace

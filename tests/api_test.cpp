// The _ex entry points: every older name gives the bytes, the work array,
// the rows, the status and the reports of its _ex form; the size field of
// bwts_params; and cancellation from the progress callback, which stops a
// call cleanly, releasing everything, at every report.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/by_width.h"
#include "bwts.h"
#include "support/alloc_book.h"
#include "support/examples.h"
#include "support/generators.h"
#include "support/reference.h"
#include "support/reports.h"

namespace {

using bwts::by_width::length_t;
using ref::Bytes;

using reports::record32;
using reports::record64;
using reports::Report;
using reports::Reports;
constexpr auto record_ex = reports::record;

enum class op { forward, inverse, collection_forward, collection_inverse };

// One call's buffers, for any operation: the bytes in and out, the work
// array, and a collection's lengths and rows. Plain operations have one
// string.
template <class W>
struct Buffers {
  using I = length_t<W>;
  Bytes in, out;
  std::vector<W> work;
  std::vector<I> lengths, rows;
  bool in_place = false;  // the output goes over the input
  uint8_t *dst() { return in_place ? in.data() : out.data(); }
  I n() const { return (I)in.size(); }
  I count() const { return (I)lengths.size(); }
};

// The arguments an older name takes beside the buffers.
struct Setting {
  int32_t threads;
  Reports *reports;  // null: no callback
  bwts_progress_fn cb32() const { return reports ? record32 : nullptr; }
  bwts_progress64_fn cb64() const { return reports ? record64 : nullptr; }
};

// An older name: its operation, whether it takes threads and a callback, and
// the call.
template <class W>
struct Older {
  const char *name;
  op operation;
  bool threads, progress;
  std::function<int64_t(Buffers<W> &, Setting)> call;
};

#define PLAIN_ARGS b.in.data(), b.dst(), b.work.data(), b.n()
#define FORWARD_ARGS b.in.data(), b.lengths.data(), b.count(), b.dst(), b.rows.data(), \
                     b.work.data()
#define INVERSE_ARGS b.in.data(), b.lengths.data(), b.rows.data(), b.count(), b.dst(), \
                     b.work.data()

std::vector<Older<int32_t>> older_forms(int32_t) {
  using B = Buffers<int32_t>;
  return {
      {"bwts_forward", op::forward, false, false,
       [](B &b, Setting) { return bwts_forward(PLAIN_ARGS); }},
      {"bwts_forward_mt", op::forward, true, false,
       [](B &b, Setting s) { return bwts_forward_mt(PLAIN_ARGS, s.threads); }},
      {"bwts_forward_progress", op::forward, false, true,
       [](B &b, Setting s) { return bwts_forward_progress(PLAIN_ARGS, s.cb32(), s.reports); }},
      {"bwts_forward_mt_progress", op::forward, true, true,
       [](B &b, Setting s) {
         return bwts_forward_mt_progress(PLAIN_ARGS, s.threads, s.cb32(), s.reports);
       }},
      {"bwts_inverse", op::inverse, false, false,
       [](B &b, Setting) { return bwts_inverse(PLAIN_ARGS); }},
      {"bwts_inverse_mt", op::inverse, true, false,
       [](B &b, Setting s) { return bwts_inverse_mt(PLAIN_ARGS, s.threads); }},
      {"bwts_inverse_progress", op::inverse, false, true,
       [](B &b, Setting s) { return bwts_inverse_progress(PLAIN_ARGS, s.cb32(), s.reports); }},
      {"bwts_inverse_mt_progress", op::inverse, true, true,
       [](B &b, Setting s) {
         return bwts_inverse_mt_progress(PLAIN_ARGS, s.threads, s.cb32(), s.reports);
       }},
      {"bwts_collection_forward", op::collection_forward, false, false,
       [](B &b, Setting) { return bwts_collection_forward(FORWARD_ARGS); }},
      {"bwts_collection_forward_mt", op::collection_forward, true, false,
       [](B &b, Setting s) { return bwts_collection_forward_mt(FORWARD_ARGS, s.threads); }},
      {"bwts_collection_forward_mt_progress", op::collection_forward, true, true,
       [](B &b, Setting s) {
         return bwts_collection_forward_mt_progress(FORWARD_ARGS, s.threads, s.cb32(),
                                                    s.reports);
       }},
      {"bwts_collection_inverse", op::collection_inverse, false, false,
       [](B &b, Setting) { return bwts_collection_inverse(INVERSE_ARGS); }},
      {"bwts_collection_inverse_mt", op::collection_inverse, true, false,
       [](B &b, Setting s) { return bwts_collection_inverse_mt(INVERSE_ARGS, s.threads); }},
      {"bwts_collection_inverse_mt_progress", op::collection_inverse, true, true,
       [](B &b, Setting s) {
         return bwts_collection_inverse_mt_progress(INVERSE_ARGS, s.threads, s.cb32(),
                                                    s.reports);
       }},
  };
}

std::vector<Older<uint32_t>> older_forms(uint32_t) {
  using B = Buffers<uint32_t>;
  return {
      {"bwts_forward_u32", op::forward, false, false,
       [](B &b, Setting) { return bwts_forward_u32(PLAIN_ARGS); }},
      {"bwts_forward_u32_mt", op::forward, true, false,
       [](B &b, Setting s) { return bwts_forward_u32_mt(PLAIN_ARGS, s.threads); }},
      {"bwts_forward_u32_mt_progress", op::forward, true, true,
       [](B &b, Setting s) {
         return bwts_forward_u32_mt_progress(PLAIN_ARGS, s.threads, s.cb64(), s.reports);
       }},
      {"bwts_inverse_u32", op::inverse, false, false,
       [](B &b, Setting) { return bwts_inverse_u32(PLAIN_ARGS); }},
      {"bwts_inverse_u32_mt", op::inverse, true, false,
       [](B &b, Setting s) { return bwts_inverse_u32_mt(PLAIN_ARGS, s.threads); }},
      {"bwts_inverse_u32_mt_progress", op::inverse, true, true,
       [](B &b, Setting s) {
         return bwts_inverse_u32_mt_progress(PLAIN_ARGS, s.threads, s.cb64(), s.reports);
       }},
  };
}

std::vector<Older<int64_t>> older_forms(int64_t) {
  using B = Buffers<int64_t>;
  return {
      {"bwts_forward64", op::forward, false, false,
       [](B &b, Setting) { return bwts_forward64(PLAIN_ARGS); }},
      {"bwts_forward64_mt", op::forward, true, false,
       [](B &b, Setting s) { return bwts_forward64_mt(PLAIN_ARGS, s.threads); }},
      {"bwts_forward64_progress", op::forward, false, true,
       [](B &b, Setting s) { return bwts_forward64_progress(PLAIN_ARGS, s.cb64(), s.reports); }},
      {"bwts_forward64_mt_progress", op::forward, true, true,
       [](B &b, Setting s) {
         return bwts_forward64_mt_progress(PLAIN_ARGS, s.threads, s.cb64(), s.reports);
       }},
      {"bwts_inverse64", op::inverse, false, false,
       [](B &b, Setting) { return bwts_inverse64(PLAIN_ARGS); }},
      {"bwts_inverse64_mt", op::inverse, true, false,
       [](B &b, Setting s) { return bwts_inverse64_mt(PLAIN_ARGS, s.threads); }},
      {"bwts_inverse64_mt_progress", op::inverse, true, true,
       [](B &b, Setting s) {
         return bwts_inverse64_mt_progress(PLAIN_ARGS, s.threads, s.cb64(), s.reports);
       }},
      {"bwts_collection_forward64", op::collection_forward, false, false,
       [](B &b, Setting) { return bwts_collection_forward64(FORWARD_ARGS); }},
      {"bwts_collection_forward64_mt", op::collection_forward, true, false,
       [](B &b, Setting s) { return bwts_collection_forward64_mt(FORWARD_ARGS, s.threads); }},
      {"bwts_collection_forward64_mt_progress", op::collection_forward, true, true,
       [](B &b, Setting s) {
         return bwts_collection_forward64_mt_progress(FORWARD_ARGS, s.threads, s.cb64(),
                                                      s.reports);
       }},
      {"bwts_collection_inverse64", op::collection_inverse, false, false,
       [](B &b, Setting) { return bwts_collection_inverse64(INVERSE_ARGS); }},
      {"bwts_collection_inverse64_mt", op::collection_inverse, true, false,
       [](B &b, Setting s) { return bwts_collection_inverse64_mt(INVERSE_ARGS, s.threads); }},
      {"bwts_collection_inverse64_mt_progress", op::collection_inverse, true, true,
       [](B &b, Setting s) {
         return bwts_collection_inverse64_mt_progress(INVERSE_ARGS, s.threads, s.cb64(),
                                                      s.reports);
       }},
  };
}

// The _ex form of an operation at width W.
template <class W>
int32_t call_ex(op operation, Buffers<W> &b, const bwts_params *p) {
  namespace w = bwts::by_width;
  switch (operation) {
    case op::forward: return w::forward(PLAIN_ARGS, p);
    case op::inverse: return w::inverse(PLAIN_ARGS, p);
    case op::collection_forward: return w::collection_forward(FORWARD_ARGS, p);
    case op::collection_inverse: return w::collection_inverse(INVERSE_ARGS, p);
  }
  return 1;
}

#undef PLAIN_ARGS
#undef FORWARD_ARGS
#undef INVERSE_ARGS

// The strings of text cut at each space, and their transform.
struct Case {
  std::string label;
  std::vector<Bytes> strings;
};

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const ref::Example &e : ref::worked_examples()) v.push_back({e.plain, {ref::bytes(e.plain)}});
  std::mt19937 rng(30);
  v.push_back({"text 6000", {ref::text(rng, 6000)}});
  v.push_back({"fibonacci 5000", {ref::fibonacci(5000)}});
  v.push_back({"three strings", {ref::bytes("banana"), {}, ref::bytes("abab")}});
  v.push_back({"long and short", {ref::fibonacci(20000), ref::bytes("ba"), ref::text(rng, 300)}});
  return v;
}

// The buffers of one operation on a case: the input of an inverse is the
// forward transform, with its rows. Work entries start as junk.
template <class W>
Buffers<W> buffers_for(op operation, const Case &c) {
  using I = length_t<W>;
  Buffers<W> b;
  const bool collection = operation == op::collection_forward || operation == op::collection_inverse;
  for (const Bytes &s : c.strings) {
    b.in.insert(b.in.end(), s.begin(), s.end());
    b.lengths.push_back((I)s.size());
  }
  if (!collection && c.strings.size() > 1) b.lengths = {(I)b.in.size()};
  b.rows.assign(b.lengths.size(), (I)-7);
  b.out.assign(b.in.size(), 0xee);
  b.work.assign(b.in.size(), (W)0x5a5a);
  if (operation == op::inverse) {
    EXPECT_EQ(BWTS_OK, bwts::by_width::forward(b.in.data(), b.in.data(), b.work.data(), b.n()));
  } else if (operation == op::collection_inverse) {
    EXPECT_EQ(BWTS_OK, bwts::by_width::collection_forward(b.in.data(), b.lengths.data(),
                                                          b.count(), b.in.data(), b.rows.data(),
                                                          b.work.data()));
  }
  b.work.assign(b.in.size(), (W)0x5a5a);
  return b;
}

template <class W>
void expect_older_forms_match() {
  for (const Older<W> &form : older_forms(W())) {
    SCOPED_TRACE(form.name);
    for (const Case &c : cases()) {
      SCOPED_TRACE(c.label);
      for (const int32_t threads : form.threads ? std::vector<int32_t>{1, 2, 0, -1}
                                                : std::vector<int32_t>{1}) {
        for (const bool progress : form.progress ? std::vector<bool>{false, true}
                                                 : std::vector<bool>{false}) {
          SCOPED_TRACE("threads " + std::to_string(threads) + (progress ? ", progress" : ""));
          Buffers<W> old_b = buffers_for<W>(form.operation, c), ex_b = old_b;
          Reports old_r, ex_r;
          const int64_t old_status = form.call(old_b, {threads, progress ? &old_r : nullptr});
          bwts_params p = BWTS_PARAMS_INIT;
          p.threads = threads;
          if (progress) {
            p.progress = record_ex;
            p.user = &ex_r;
          }
          EXPECT_EQ(old_status, call_ex(form.operation, ex_b, &p));
          EXPECT_EQ(threads < 0 ? BWTS_ERROR_ARGUMENT : BWTS_OK, old_status);
          EXPECT_EQ(old_b.out, ex_b.out);
          EXPECT_EQ(old_b.rows, ex_b.rows);
          // A collection's work array is left unspecified; the others are not.
          if (form.operation == op::forward || form.operation == op::inverse) {
            EXPECT_EQ(old_b.work, ex_b.work);
          }
          EXPECT_EQ(old_r, ex_r);
          EXPECT_EQ(progress && threads >= 0 && old_b.in.size() >= 2, !old_r.empty());
        }
      }
    }
  }
}

TEST(Api, OlderNamesGiveWhatTheirExFormsGive) {
  expect_older_forms_match<int32_t>();
  expect_older_forms_match<uint32_t>();
  expect_older_forms_match<int64_t>();
}

// The uint32_t collection forms, which have no older names: the bytes and
// rows of the int32_t ones, and the strings back.
TEST(Api, UnsignedCollectionsGiveTheSignedOnesResults) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.label);
    for (const int32_t threads : {1, 3}) {
      bwts_params p = BWTS_PARAMS_INIT;
      p.threads = threads;
      Buffers<int32_t> s = buffers_for<int32_t>(op::collection_forward, c);
      Buffers<uint32_t> u = buffers_for<uint32_t>(op::collection_forward, c);
      ASSERT_EQ(BWTS_OK, call_ex(op::collection_forward, s, &p));
      ASSERT_EQ(BWTS_OK, call_ex(op::collection_forward, u, &p));
      EXPECT_EQ(s.out, u.out);
      EXPECT_EQ(std::vector<int64_t>(s.rows.begin(), s.rows.end()), u.rows);
      const Bytes plain = u.in;
      u.in = u.out;
      ASSERT_EQ(BWTS_OK, call_ex(op::collection_inverse, u, &p));
      EXPECT_EQ(plain, u.out);
    }
  }
}

// ---- the size field ------------------------------------------------------------

// A params struct of a later version: this one's fields, then more.
struct Later {
  bwts_params known;
  uint64_t added[4];
};

TEST(Api, SizeFieldTakesThisVersionAndZeroedLaterFieldsOnly) {
  const Bytes T = ref::bytes("mississippi");
  const size_t base = sizeof(bwts_params);
  struct Row {
    const char *label;
    uint32_t size;
    uint64_t added;  // the value of the first field past this version's
    int32_t want;
  };
  const Row rows[] = {
      {"this version", (uint32_t)base, 0, BWTS_OK},
      {"later, its fields at their defaults", (uint32_t)sizeof(Later), 0, BWTS_OK},
      {"later, a field this version cannot honour", (uint32_t)sizeof(Later), 1,
       BWTS_ERROR_ARGUMENT},
      {"zero", 0, 0, BWTS_ERROR_ARGUMENT},
      {"smaller than any version", (uint32_t)base - 1, 0, BWTS_ERROR_ARGUMENT},
      {"four bytes", 4, 0, BWTS_ERROR_ARGUMENT},
      {"past any version", 4096, 0, BWTS_ERROR_ARGUMENT},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.label);
    Later later{};
    later.known = BWTS_PARAMS_INIT;
    later.known.size = r.size;
    later.known.threads = 2;
    later.added[0] = r.added;
    for (const op operation : {op::forward, op::inverse, op::collection_forward,
                               op::collection_inverse}) {
      Buffers<int32_t> b = buffers_for<int32_t>(operation, {"", {T}});
      const Buffers<int32_t> before = b;
      EXPECT_EQ(r.want, call_ex(operation, b, &later.known));
      if (r.want != BWTS_OK) {
        // Refused: nothing touched.
        EXPECT_EQ(before.out, b.out);
        EXPECT_EQ(before.work, b.work);
        EXPECT_EQ(before.rows, b.rows);
      }
    }
  }
  // The header's initialiser is this version's struct, and NULL its defaults.
  const bwts_params init = BWTS_PARAMS_INIT;
  EXPECT_EQ(base, init.size);
  EXPECT_EQ(1, init.threads);
  Buffers<int32_t> b = buffers_for<int32_t>(op::forward, {"", {T}});
  EXPECT_EQ(BWTS_OK, call_ex(op::forward, b, nullptr));
  EXPECT_EQ(ref::bytes("ipssmpissii"), b.out);
}

// ---- cancellation --------------------------------------------------------------

// Cancels its call at report number `at` (from 1), records every report, and
// notes any report that came after it asked to stop.
struct Canceller {
  int64_t at;
  Reports seen;
  static int call(void *self, int32_t phase, int32_t level, int64_t length) {
    Canceller *c = static_cast<Canceller *>(self);
    c->seen.push_back({phase, level, length});
    return (int64_t)c->seen.size() >= c->at;
  }
};

// Runs operation on c at width W with threads, cancelling at every one of
// its reports in turn, through the allocation book: each call returns
// BWTS_ERROR_CANCELLED, reports nothing after, releases every block, and
// leaves the buffers as the header says.
template <class W>
void expect_clean_cancels(op operation, const Case &c, int32_t threads, bool in_place) {
  Buffers<W> full = buffers_for<W>(operation, c);
  full.in_place = in_place;
  Canceller never{INT64_MAX, {}};
  bwts_params p = BWTS_PARAMS_INIT;
  p.threads = threads;
  p.progress = Canceller::call;
  p.user = &never;
  ASSERT_EQ(BWTS_OK, call_ex(operation, full, &p));
  ASSERT_FALSE(never.seen.empty());
  const bool forward = operation == op::forward || operation == op::collection_forward;
  for (size_t at = 1; at <= never.seen.size(); ++at) {
    SCOPED_TRACE("cancelled at report " + std::to_string(at) + " of " +
                 std::to_string(never.seen.size()));
    const alloc_book::Scope scope;
    Buffers<W> b = buffers_for<W>(operation, c);
    b.in_place = in_place;
    const Buffers<W> before = b;
    Canceller stop{(int64_t)at, {}};
    p.user = &stop;
    EXPECT_EQ(BWTS_ERROR_CANCELLED, call_ex(operation, b, &p));
    EXPECT_EQ(at, stop.seen.size()) << "reports after the callback asked to stop";
    EXPECT_EQ(0, alloc_book::book.live_blocks) << "blocks left allocated";
    if (forward) {
      // The input as it was, even in place; the rows too when stopped at
      // the first report, before anything was written (from the layout on
      // they hold the transform's table of strings).
      EXPECT_EQ(before.in, b.in);
      if (at == 1) {
        EXPECT_EQ(before.rows, b.rows);
      }
    } else if (at == 1) {
      // Stopped before it started: nothing touched.
      EXPECT_EQ(before.out, b.out);
      EXPECT_EQ(before.work, b.work);
    }
  }
}

template <class W>
void expect_clean_cancels_everywhere(int32_t threads) {
  std::mt19937 rng(31);
  // Several levels of sorting, and a walk by segments.
  const Case plain{"text", {ref::text(rng, 40000)}};
  const Case strings{"strings", {ref::text(rng, 30000), ref::bytes("banana"), ref::fibonacci(9000)}};
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "separate buffers");
    for (const op operation : {op::forward, op::inverse})
      expect_clean_cancels<W>(operation, plain, threads, in_place);
    for (const op operation : {op::collection_forward, op::collection_inverse})
      expect_clean_cancels<W>(operation, strings, threads, in_place);
  }
}

TEST(Api, CancelledCallsStopCleanlyAtEveryReport) {
  for (const int32_t threads : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    expect_clean_cancels_everywhere<int32_t>(threads);
    expect_clean_cancels_everywhere<uint32_t>(threads);
    expect_clean_cancels_everywhere<int64_t>(threads);
  }
}

// The forward stops at the sort's next level, not at the end of the call:
// cancelled at its first report, it sorts nothing.
TEST(Api, CancelledForwardStopsBeforeSorting) {
  std::mt19937 rng(32);
  const Bytes T = ref::text(rng, 1 << 16);
  std::vector<int32_t> SA(T.size(), -3);
  Bytes U(T.size());
  Canceller stop{1, {}};
  bwts_params p = BWTS_PARAMS_INIT;
  p.progress = Canceller::call;
  p.user = &stop;
  EXPECT_EQ(BWTS_ERROR_CANCELLED, bwts_forward_ex(T.data(), U.data(), SA.data(), (int32_t)T.size(), &p));
  EXPECT_EQ(std::vector<int32_t>(T.size(), -3), SA) << "the sort ran";
  ASSERT_EQ(1u, stop.seen.size());
  EXPECT_EQ(BWTS_PHASE_FACTOR, stop.seen[0].phase);
}

// A callback's own call to the library reports to its own callback, and
// cancelling it does not cancel the call around it.
TEST(Api, NestedCancelStaysInItsOwnCall) {
  struct Outer {
    int nested_status = 1;
    Reports seen;
  } outer;
  const auto callback = [](void *self, int32_t phase, int32_t level, int64_t length) {
    Outer *o = static_cast<Outer *>(self);
    o->seen.push_back({phase, level, length});
    if (o->seen.size() == 1) {
      uint8_t buf[7] = "banana";
      int32_t work[6];
      Canceller stop{1, {}};
      bwts_params inner = BWTS_PARAMS_INIT;
      inner.progress = Canceller::call;
      inner.user = &stop;
      o->nested_status = bwts_forward_ex(buf, buf, work, 6, &inner);
    }
    return 0;
  };
  const Bytes T = ref::bytes("mississippi");
  Bytes U(T.size());
  std::vector<int32_t> SA(T.size());
  bwts_params p = BWTS_PARAMS_INIT;
  p.progress = callback;
  p.user = &outer;
  EXPECT_EQ(BWTS_OK, bwts_forward_ex(T.data(), U.data(), SA.data(), (int32_t)T.size(), &p));
  EXPECT_EQ(BWTS_ERROR_CANCELLED, outer.nested_status);
  EXPECT_EQ(ref::bytes("ipssmpissii"), U);
  EXPECT_GE(outer.seen.size(), 3u);
}

}  // namespace

namespace {

// The uint32_t forms take up to 2^32 - 1 bytes, the int32_t ones below 2^31:
// one byte more is refused before anything is touched.
TEST(Api, EachWidthRefusesTheFirstLengthItCannotIndex) {
  uint8_t in[4] = {'a', 'b', 'c', 'd'}, out[4] = {7, 7, 7, 7};
  uint32_t wu[4] = {5, 5, 5, 5};
  const int64_t past_u32 = (int64_t)UINT32_MAX + 1;
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_forward_u32_ex(in, out, wu, past_u32, nullptr));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_inverse_u32_ex(in, out, wu, past_u32, nullptr));
  const int64_t halves[2] = {past_u32 / 2, past_u32 / 2};
  int64_t rows[2] = {-7, -7};
  EXPECT_EQ(BWTS_ERROR_ARGUMENT,
            bwts_collection_forward_u32_ex(in, halves, 2, out, rows, wu, nullptr));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT,
            bwts_collection_inverse_u32_ex(in, halves, rows, 2, out, wu, nullptr));
  // The uint32_t collection forward parks string numbers beside positions
  // in its work array: a count that with the bytes reaches 2^32 is refused
  // too (2^32 - 4 bytes in three strings fit; in four, not).
  const int64_t most[4] = {(int64_t)UINT32_MAX - 3, 0, 0, 0};
  int64_t rows4[4] = {-7, -7, -7, -7};
  EXPECT_EQ(BWTS_ERROR_ARGUMENT,
            bwts_collection_forward_u32_ex(in, most, 4, out, rows4, wu, nullptr));
  EXPECT_EQ(-7, rows4[0]);
  const int32_t halves32[2] = {INT32_MAX, 1};
  int32_t rows32[2] = {-7, -7}, w32[4] = {5, 5, 5, 5};
  EXPECT_EQ(BWTS_ERROR_ARGUMENT,
            bwts_collection_forward_ex(in, halves32, 2, out, rows32, w32, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(4, 7), std::vector<uint8_t>(out, out + 4));
  EXPECT_EQ(std::vector<uint32_t>(4, 5), std::vector<uint32_t>(wu, wu + 4));
  EXPECT_EQ(-7, rows[0]);
  EXPECT_EQ(-7, rows32[0]);
}

}  // namespace

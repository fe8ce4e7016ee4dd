// The unsigned 32-bit entry points (bwts_forward_u32 and bwts_inverse_u32, with
// their _mt and _mt_progress forms). They run their own code for every length,
// so short inputs are enough to check it: the same bytes as the 32- and 64-bit
// forms in every buffer arrangement and on any number of threads, what SA
// and the work array hold on return, refusals that touch nothing, and the same
// progress reports as the 64-bit forms.
//
// The unsigned forward keeps no sign bit in SA: empty slots hold UINT32_MAX and
// the first pass's run flags live in a bit vector beside it. So SA is filled
// before each call with values that a confusion of those would take for
// flags or empty slots, and the lengths run across the vector's words (64
// positions), the scans' blocks (4096) and the thread parts' cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bwts.h"
#include "forward/forward.h"
#include "inverse/tables.h"
#include "lib/parts.h"
#include "support/alloc_book.h"
#include "support/calls.h"
#include "support/examples.h"
#include "support/generators.h"
#include "support/reference.h"
#include "support/reports.h"
#include "support/thread_starts.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNSIGNED_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNSIGNED_TEST_ASAN 1
#endif
#endif

namespace {

using ref::Bytes;

// Under the sanitizers, which make every run several times slower, the
// tables keep fewer of their long inputs: those whose sweeps threads split
// at awkward places, and those sorted by doubling.
#ifdef UNSIGNED_TEST_ASAN
constexpr bool kFewerLongInputs = true;
#else
constexpr bool kFewerLongInputs = false;
#endif

// Contents SA and the work array get before a call, in turn: the empty
// mark, a lone top bit (a borrowed sign), zero, and the largest signed value.
constexpr uint32_t kFills[] = {UINT32_MAX, 0x80000000u, 0, 0x7fffffffu, 0xa5a5a5a5u};
constexpr size_t kFillCount = sizeof kFills / sizeof kFills[0];

int ignore_report(void *, int32_t, int32_t, int64_t) { return 0; }

// The unsigned forms on one thread, on several, and with a callback.
struct Form {
  const char *name;
  int32_t threads;
  bool progress;
  bwts_params params() const {
    bwts_params p = calls::with_threads(threads);
    if (progress) p.progress = ignore_report;
    return p;
  }
};
constexpr Form kForms[] = {{"u32", 1, false}, {"u32 2 threads", 2, false},
                           {"u32 3 threads, progress", 3, true}};

int64_t forward_u32(const Form &f, const uint8_t *T, uint8_t *U, uint32_t *SA, int64_t n) {
  const bwts_params p = f.params();
  return bwts_forward_u32_ex(T, U, SA, n, &p);
}

int64_t inverse_u32(const Form &f, const uint8_t *in, uint8_t *out, uint32_t *work, int64_t n) {
  const bwts_params p = f.params();
  return bwts_inverse_u32_ex(in, out, work, n, &p);
}

// Where U lies: apart from T, on it, or overlapping it at d bytes' distance
// (U = T + d, or T = U + d).
struct Layout {
  const char *name;
  bool disjoint;
  int64_t d;  // U - T when not disjoint
};

std::vector<Layout> layouts(int64_t n) {
  std::vector<Layout> v = {{"disjoint", true, 0}, {"in place", false, 0},
                           {"U = T + 1", false, 1}, {"T = U + 1", false, -1}};
  if (n >= 4) {
    v.push_back({"U = T + n/2", false, n / 2});
    v.push_back({"T = U + n - 1", false, -(n - 1)});
  }
  return v;
}

// What the 32-bit form gives on T with disjoint buffers, checked against the
// 64-bit form: the output and the sorted order left in SA.
struct Expected {
  Bytes U;
  std::vector<int32_t> order;
};

Expected expected(const Bytes &T) {
  const size_t n = T.size();
  Expected e{Bytes(n), std::vector<int32_t>(n)};
  Bytes U64(n);
  std::vector<int64_t> SA64(n);
  EXPECT_EQ(BWTS_OK, bwts_forward(T.data(), e.U.data(), e.order.data(), (int32_t)n));
  EXPECT_EQ(BWTS_OK, bwts_forward64(T.data(), U64.data(), SA64.data(), (int64_t)n));
  EXPECT_TRUE(e.U == U64) << "the 64-bit form disagrees";
  EXPECT_TRUE(std::equal(SA64.begin(), SA64.end(), e.order.begin())) << "the 64-bit form's SA differs";
  return e;
}

// One unsigned forward run in one layout: output, SA as the contract says
// for that layout (the sorted order, the input bytes, or the output bytes),
// and nothing written outside U or past SA.
void check_forward(const Bytes &T, const Expected &want, const Form &f, const Layout &l,
                   uint32_t fill) {
  const int64_t n = (int64_t)T.size();
  SCOPED_TRACE(std::string(f.name) + ", " + l.name + ", SA filled with " + std::to_string(fill));
  const uint8_t guard = 0xee;
  const int64_t gap = l.disjoint ? n + 1 : (l.d < 0 ? -l.d : l.d);
  Bytes arena((size_t)(n + gap + 2), guard);
  uint8_t *t = arena.data() + 1 + (l.d < 0 ? gap : 0);
  uint8_t *u = l.disjoint ? t + n + 1 : t + l.d;
  if (n > 0) std::memcpy(t, T.data(), (size_t)n);
  std::vector<uint32_t> SA((size_t)n + 1, fill);
  ASSERT_EQ(BWTS_OK, forward_u32(f, t, u, SA.data(), n));
  ASSERT_TRUE(Bytes(u, u + n) == want.U) << "output differs from bwts_forward";
  for (const uint8_t *p = arena.data(); p < arena.data() + arena.size(); ++p) {
    if (p >= u && p < u + n) continue;
    const uint8_t was = p >= t && p < t + n ? T[(size_t)(p - t)] : guard;
    ASSERT_EQ(was, *p) << "written outside U at offset " << (p - arena.data());
  }
  ASSERT_EQ(fill, SA[(size_t)n]) << "wrote past SA";
  if (n <= 1) {
    ASSERT_EQ(fill, SA[0]) << "SA touched for n <= 1";
    return;
  }
  const bool in_place = !l.disjoint && l.d == 0;
  for (int64_t h = 0; h < n; ++h) {
    const uint32_t is = SA[(size_t)h];
    const uint32_t should = l.disjoint ? (uint32_t)want.order[(size_t)h]
                            : in_place ? T[(size_t)h]
                                       : want.U[(size_t)h];
    ASSERT_EQ(should, is) << "SA[" << h << "] ("
                          << (l.disjoint ? "sorted order" : in_place ? "input byte" : "output byte") << ")";
  }
}

// Every form in every layout on short inputs; on long ones each layout once,
// the forms taken in turn, which still puts every form in place, apart and
// overlapping across the table.
void check_forward_everywhere(const Bytes &T, size_t *turn) {
  const Expected want = expected(T);
  const std::vector<Layout> ls = layouts((int64_t)T.size());
  const bool all = T.size() <= 20000;
  for (size_t li = 0; li < ls.size(); ++li)
    for (size_t fi = 0; fi < 3; ++fi) {
      const Form &f = kForms[all ? fi : (li + *turn) % 3];
      check_forward(T, want, f, ls[li], kFills[(*turn)++ % kFillCount]);
      if (::testing::Test::HasFatalFailure()) return;
      if (!all) break;
    }
}

struct Input {
  std::string what;
  Bytes T;
};

// Where the sweeps of 2, 3 and 4 threads cut an input of n positions.
std::vector<int32_t> cuts(int32_t n, int parts) {
  std::vector<int32_t> v;
  for (int t = 1; t < parts; ++t) v.push_back(bwts::part_start<int32_t>(n, t, parts, 64));
  return v;
}

// Factors that open exactly at the cuts of two parts, one before those of
// three and one after those of four: each such byte is below every byte
// before it. A part's first position then starts a factor, or its last one
// does.
Bytes factors_at_the_cuts(std::mt19937 &rng, int32_t n) {
  Bytes T = ref::random_bytes(rng, (size_t)n, 20, 40);
  uint8_t lowest = 30;
  std::vector<int32_t> at;
  for (int parts : {2, 3, 4})
    for (int32_t c : cuts(n, parts)) at.push_back(c + (parts == 2 ? 0 : parts == 3 ? -1 : 1));
  std::sort(at.begin(), at.end());
  for (int32_t p : at) T[(size_t)p] = --lowest;
  T[0] = --lowest;
  return T;
}

// Text with runs of one letter that end one before, at, one after and far
// past the cuts of two and three parts: the type of a position in such a
// run is decided in the part after it.
Bytes runs_across_the_cuts(std::mt19937 &rng, int32_t n) {
  Bytes T = ref::text(rng, (size_t)n);
  for (int parts : {2, 3})
    for (int32_t cut : cuts(n, parts))
      for (int32_t end : {cut - 1, cut, cut + 1, cut + 700})
        for (int32_t i = end - 300; i < end; ++i) T[(size_t)i] = (uint8_t)('e' + (end - cut) % 3);
  return T;
}

std::vector<Input> forward_inputs() {
  std::mt19937 rng(32);
  std::vector<Input> v;
  for (const ref::Example &e : ref::worked_examples())
    v.push_back({"example " + e.plain, ref::bytes(e.plain)});
  for (const char *s : {"aa", "ab", "ba", "aab", "aba"}) v.push_back({s, ref::bytes(s)});
  // Lengths on both sides of whole words of the bit vectors and of the
  // scans' blocks.
  for (size_t n : {3, 7, 8, 9, 63, 64, 65, 127, 128, 129, 4095, 4096, 4097, 8193}) {
    const std::string at = " " + std::to_string(n);
    v.push_back({"random" + at, ref::random_bytes(rng, n, 256)});
    v.push_back({"random over 2" + at, ref::random_bytes(rng, n, 2, 'a')});
    v.push_back({"one letter" + at, Bytes(n, 'q')});
    v.push_back({"decreasing" + at, ref::decreasing(n)});
    v.push_back({"runs" + at, ref::runs(rng, n, 3, 70)});
  }
  // Runs of exactly a word, and a run of each length up to two words.
  {
    Bytes w;
    for (int len = 1; len <= 130; ++len) w.insert(w.end(), (size_t)len, (uint8_t)('a' + len % 5));
    v.push_back({"every run length", w});
    Bytes r;
    for (int k = 0; k < 40; ++k) r.insert(r.end(), 64, (uint8_t)('a' + (k * 7) % 4));
    v.push_back({"runs of 64", r});
  }
  std::mt19937 structured(99);
  for (const Bytes &T : ref::structured_inputs(structured))
    v.push_back({"structured " + std::to_string(T.size()), T});
  // A uniform factor starting on the last position of a scan block.
  for (int32_t start : {4095, 8191}) {
    Bytes T((size_t)start, 'z');
    T.insert(T.end(), 3000, 'y');
    T.push_back('b');
    const Bytes tail = ref::random_bytes(rng, 600, 22, 'c');
    T.insert(T.end(), tail.begin(), tail.end());
    v.push_back({"uniform factor from " + std::to_string(start), T});
  }
  v.push_back({"text 5000", ref::text(rng, 5000)});
  v.push_back({"fibonacci 3000", ref::fibonacci(3000)});
  v.push_back({"thue-morse 4096", ref::thue_morse(4096)});
  v.push_back({"nested power", ref::nested_power(7)});
  v.push_back({"tiny factors abc", ref::tiny_factors_abc(rng, 3000)});
  v.push_back({"lyndon runs", ref::lyndon_runs(5000, 6)});
  v.push_back({"wide names 2000", ref::wide_name_alphabet(rng, 2000)});
  v.push_back({"all values", ref::all_values(rng, 3)});
  // Long enough for the sweeps to split among threads (32 Ki positions a
  // part), for several levels below the bytes, and for the reduced strings to
  // be sorted by doubling: for speed (a name level of 64 Ki and more with
  // many names: random bytes) or for room (wide names at 256 Ki).
  v.push_back({"random 210000", ref::random_bytes(rng, 210000, 256)});
  v.push_back({"wide names 262144", ref::wide_name_alphabet(rng, 1 << 18)});
  v.push_back({"factors at the cuts", factors_at_the_cuts(rng, 140000)});
  v.push_back({"runs across the cuts", runs_across_the_cuts(rng, 140000)});
  if (kFewerLongInputs) return v;
  v.push_back({"text 300000", ref::text(rng, 300000)});
  v.push_back({"fibonacci 100000", ref::fibonacci(100000)});
  v.push_back({"thue-morse 131072", ref::thue_morse(1 << 17)});
  v.push_back({"runs 100000", ref::runs(rng, 100000, 3, 5000)});
  v.push_back({"tiny factors 100000", ref::tiny_factors(rng, 100000)});
  v.push_back({"lyndon runs random 70000", ref::lyndon_runs_random(rng, 70000)});
  v.push_back({"one letter 70000", Bytes(70000, 'q')});
  return v;
}

TEST(Unsigned, ForwardMatchesTheOtherWidthsInEveryLayout) {
  size_t turn = 0;
  for (const Input &in : forward_inputs()) {
    SCOPED_TRACE(in.what + ", n=" + std::to_string(in.T.size()));
    check_forward_everywhere(in.T, &turn);
    if (HasFatalFailure()) return;
  }
}

// Whichever way the reduced strings are sorted - by doubling to the end, or
// stopped after its first group and finished by the induced sort - the
// unsigned forms give what the 32-bit ones give under the same choice.
TEST(Unsigned, ForwardMatchesWithEveryReducedStringSortedByDoubling) {
  struct Forced {
    explicit Forced(bwts::name_sort how) { bwts::g_name_sort = how; }
    ~Forced() { bwts::g_name_sort = bwts::name_sort::automatic; }
  };
  std::mt19937 rng(33);
  std::vector<Bytes> inputs = {ref::fibonacci(2000),           ref::thue_morse(1024),
                               ref::wide_name_alphabet(rng, 3000), ref::text(rng, 4000),
                               ref::random_bytes(rng, 300, 3, 'a'), ref::nested_power(6)};
  if (!kFewerLongInputs) {
    inputs.push_back(ref::fibonacci(100000));
    inputs.push_back(ref::text(rng, 100000));
  }
  size_t turn = 0;
  for (const bwts::name_sort how : {bwts::name_sort::by_doubling, bwts::name_sort::doubling_stopped}) {
    const Forced forced(how);
    for (const Bytes &T : inputs) {
      SCOPED_TRACE("n=" + std::to_string(T.size()) +
                   (how == bwts::name_sort::by_doubling ? ", doubling to the end" : ", doubling stopped"));
      check_forward_everywhere(T, &turn);
      if (HasFatalFailure()) return;
    }
  }
}

// Inverse: decodes what the forward gave, and decodes any string as the
// 32-bit form does; separate and in place, every form, leaving every work
// entry UINT32_MAX and nothing written past the buffers.
void check_inverse(const Bytes &in, const Bytes &want, const Form &f, bool in_place, uint32_t fill) {
  const int64_t n = (int64_t)in.size();
  SCOPED_TRACE(std::string(f.name) + (in_place ? ", in place" : ", separate") +
               ", work filled with " + std::to_string(fill));
  Bytes src = in, out((size_t)n + 1, 0xee);
  src.push_back(0x11);
  uint8_t *dst = in_place ? src.data() : out.data();
  std::vector<uint32_t> work((size_t)n + 1, fill);
  ASSERT_EQ(BWTS_OK, inverse_u32(f, src.data(), dst, work.data(), n));
  ASSERT_TRUE(Bytes(dst, dst + n) == want) << "output differs";
  ASSERT_EQ(in_place ? 0x11 : 0xee, dst[n]) << "wrote past the output";
  if (!in_place) {
    ASSERT_TRUE(Bytes(src.begin(), src.begin() + n) == in) << "input modified";
  }
  ASSERT_EQ(fill, work[(size_t)n]) << "wrote past the work array";
  const uint32_t left = n >= 2 ? UINT32_MAX : fill;
  const auto other = std::count_if(work.begin(), work.end() - 1, [&](uint32_t w) { return w != left; });
  ASSERT_EQ(0, other) << "work entries left other than " << left;
}

TEST(Unsigned, InverseUndoesTheForwardAndMatchesTheOtherWidths) {
  std::mt19937 rng(34);
  std::vector<Bytes> inputs;
  for (const ref::Example &e : ref::worked_examples()) inputs.push_back(ref::bytes(e.plain));
  const int32_t m = bwts::kPairMin;
  // The plain walk below 1 Ki, the segmented one above with its sampled
  // rows' blocks of 256, two rows a step from 32 Ki, and threads that share
  // the walk on the longest.
  for (int32_t n : {2, 3, 255, 256, 257, 1023, 1024, 1025, 8193, m - 1, m, m + 1, 65537, 300007}) {
    const size_t len = (size_t)n;
    // Fewer of the longest under the sanitizers: one-row cycles, one long
    // cycle, and text.
    const bool fewer = kFewerLongInputs && n > m;
    inputs.push_back(Bytes(len, 'a'));
    inputs.push_back(ref::fibonacci(len));
    inputs.push_back(ref::text(rng, len));
    if (fewer) continue;
    inputs.push_back(ref::power(ref::bytes("ab"), len));
    inputs.push_back(ref::thue_morse(len));
    inputs.push_back(ref::runs(rng, len, 3, 50));
    inputs.push_back(ref::random_bytes(rng, len, 256));
  }
  size_t turn = 0;
  for (const Bytes &x : inputs) {
    SCOPED_TRACE("n=" + std::to_string(x.size()) + " starting " +
                 ref::str(Bytes(x.begin(), x.begin() + std::min<size_t>(x.size(), 12))));
    const int32_t n = (int32_t)x.size();
    Bytes L(x.size()), y(x.size()), y64(x.size());
    std::vector<int32_t> work(x.size());
    std::vector<int64_t> work64(x.size());
    ASSERT_EQ(BWTS_OK, bwts_forward(x.data(), L.data(), work.data(), n));
    // x read as a transformed string decodes to y, the same in both widths.
    ASSERT_EQ(BWTS_OK, bwts_inverse(x.data(), y.data(), work.data(), n));
    ASSERT_EQ(BWTS_OK, bwts_inverse64(x.data(), y64.data(), work64.data(), n));
    ASSERT_TRUE(y == y64);
    // Every form both ways on short inputs; on long ones two forms in turn,
    // one separate and one in place.
    const bool all = x.size() <= 20000;
    for (size_t fi = 0; fi < (all ? 3 : 1); ++fi)
      for (bool in_place : {false, true}) {
        const Form &f = kForms[all ? fi : (turn + in_place) % 3];
        check_inverse(L, x, f, in_place, kFills[turn++ % kFillCount]);
        check_inverse(x, y, f, !in_place, kFills[turn++ % kFillCount]);
        if (HasFatalFailure()) return;
      }
  }
}

// Every string up to a length over two letters, both directions: the
// unsigned forms undo each other and give the 32-bit forms' bytes.
TEST(Unsigned, AllShortStrings) {
  for (int len = 0; len <= 10; ++len) {
    for (int code = 0; code < (1 << len); ++code) {
      Bytes x((size_t)len);
      for (int i = 0; i < len; ++i) x[(size_t)i] = (uint8_t)('a' + (code >> i & 1));
      const size_t n = x.size();
      Bytes want(n), got(n), back(n);
      std::vector<int32_t> SA32(n + 1);
      std::vector<uint32_t> SA(n + 1);
      ASSERT_EQ(BWTS_OK, bwts_forward(x.data(), want.data(), SA32.data(), (int32_t)n));
      ASSERT_EQ(BWTS_OK, bwts_forward_u32(x.data(), got.data(), SA.data(), (int64_t)n));
      ASSERT_EQ(ref::str(want), ref::str(got)) << ref::str(x);
      ASSERT_EQ(BWTS_OK, bwts_inverse_u32(got.data(), back.data(), SA.data(), (int64_t)n));
      ASSERT_EQ(ref::str(x), ref::str(back));
      ASSERT_EQ(BWTS_OK, bwts_inverse(x.data(), want.data(), SA32.data(), (int32_t)n));
      ASSERT_EQ(BWTS_OK, bwts_inverse_u32(x.data(), got.data(), SA.data(), (int64_t)n));
      ASSERT_EQ(ref::str(want), ref::str(got)) << ref::str(x);
    }
  }
}

// Threads that cannot start leave their share to the calling thread: the
// same bytes and the same SA.
TEST(Unsigned, ThreadsThatCannotStartChangeNothing) {
  using namespace thread_starts;
  std::mt19937 rng(35);
  const Bytes T = factors_at_the_cuts(rng, 140000);
  const size_t n = T.size();
  const Expected want = expected(T);
  Bytes y(n);
  std::vector<int32_t> work(n);
  ASSERT_EQ(BWTS_OK, bwts_inverse(T.data(), y.data(), work.data(), (int32_t)n));
  for (bwts::thread_start_fn how : {flaky_start, failing_start}) {
    StartScope s(how);
    for (int32_t threads : {2, 3, 5}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const Form f{"u32_mt", threads, false};
      check_forward(T, want, f, {"disjoint", true, 0}, kFills[threads % kFillCount]);
      check_forward(T, want, f, {"in place", false, 0}, kFills[(threads + 1) % kFillCount]);
      check_inverse(T, y, f, false, kFills[threads % kFillCount]);
      check_inverse(T, y, f, true, kFills[(threads + 1) % kFillCount]);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(starts, 0) << "no thread was asked for";
  }
}

// ---- refusals ----------------------------------------------------------------

int reports = 0;
void count_report(void *, int32_t, int32_t, int64_t) { ++reports; }

// A bad length (negative, or 2^32 and more), a null pointer with n > 0, or a
// negative thread count: every form refuses with BWTS_ERROR_ARGUMENT, and
// touches no buffer, allocates nothing and reports nothing. An empty input
// needs no buffers; one byte is copied, SA and work untouched.
TEST(Unsigned, RefusalsTouchNothing) {
  uint8_t T[4] = {'b', 'a', 'n', 'a'}, U[4] = {1, 2, 3, 4};
  uint32_t SA[4] = {9, 9, 9, 9};
  struct Case {
    const char *what;
    const uint8_t *t;
    uint8_t *u;
    uint32_t *sa;
    int64_t n;
    int32_t threads;
  };
  const int64_t two32 = (int64_t)1 << 32;
  const Case cases[] = {
      {"n = -1", T, U, SA, -1, 1},
      {"n = INT64_MIN", T, U, SA, INT64_MIN, 1},
      {"n = -2^32 + 4", T, U, SA, -two32 + 4, 1},
      {"n = 2^32", T, U, SA, two32, 1},
      {"n = 2^32 + 4", T, U, SA, two32 + 4, 1},
      {"n = 2^33 - 1", T, U, SA, 2 * two32 - 1, 1},
      {"n = INT64_MAX", T, U, SA, INT64_MAX, 1},
      {"null input", nullptr, U, SA, 4, 1},
      {"null output", T, nullptr, SA, 4, 1},
      {"null work", T, U, nullptr, 4, 1},
      {"null input, n = 1", nullptr, U, SA, 1, 1},
      {"null output, n = 1", T, nullptr, SA, 1, 1},
      {"null work, n = 1", T, U, nullptr, 1, 1},
      // Lengths the signed forms cannot take are checked the same way.
      {"null input, n = 2^31", nullptr, U, SA, two32 / 2, 1},
      {"null work, n = 2^32 - 1", T, U, nullptr, two32 - 1, 1},
      {"in place, n = -5", T, T, SA, -5, 1},
      {"threads = -1", T, U, SA, 4, -1},
      {"threads = -1, n = 1", T, U, SA, 1, -1},
      {"threads = -1, n = 0", T, U, SA, 0, -1},
      {"threads = INT32_MIN", T, U, SA, 4, INT32_MIN},
  };
  alloc_book::Scope scope;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reports = 0;
    const bool threaded_only = c.threads < 0;
    // The forward in its three forms, then the inverse in its three.
    for (int call = 0; call < 6; ++call) {
      int64_t status = 0;
      switch (call) {
        case 0: status = threaded_only ? -1 : bwts_forward_u32(c.t, c.u, c.sa, c.n); break;
        case 1: status = bwts_forward_u32_mt(c.t, c.u, c.sa, c.n, c.threads); break;
        case 2:
          status = bwts_forward_u32_mt_progress(c.t, c.u, c.sa, c.n, c.threads, count_report, nullptr);
          break;
        case 3: status = threaded_only ? -1 : bwts_inverse_u32(c.t, c.u, c.sa, c.n); break;
        case 4: status = bwts_inverse_u32_mt(c.t, c.u, c.sa, c.n, c.threads); break;
        case 5:
          status = bwts_inverse_u32_mt_progress(c.t, c.u, c.sa, c.n, c.threads, count_report, nullptr);
          break;
      }
      EXPECT_EQ(BWTS_ERROR_ARGUMENT, status) << "call " << call;
      EXPECT_EQ(0, std::memcmp(T, "bana", 4)) << "call " << call;
      EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(U, U + 4)) << "call " << call;
      EXPECT_EQ(std::vector<uint32_t>(4, 9), std::vector<uint32_t>(SA, SA + 4)) << "call " << call;
    }
    EXPECT_EQ(0, reports) << "a refused call reported progress";
    EXPECT_EQ(0, alloc_book::book.calls) << "a refused call allocated";
  }

  // Nothing to do: null buffers are fine for n = 0; n = 1 copies its byte.
  for (int call = 0; call < 6; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const bool fwd = call < 3;
    auto run = [&](const uint8_t *t, uint8_t *u, uint32_t *sa, int64_t n) -> int64_t {
      switch (call % 3) {
        case 0: return fwd ? bwts_forward_u32(t, u, sa, n) : bwts_inverse_u32(t, u, sa, n);
        case 1: return fwd ? bwts_forward_u32_mt(t, u, sa, n, 0) : bwts_inverse_u32_mt(t, u, sa, n, 0);
        default:
          return fwd ? bwts_forward_u32_mt_progress(t, u, sa, n, 2, count_report, nullptr)
                     : bwts_inverse_u32_mt_progress(t, u, sa, n, 2, count_report, nullptr);
      }
    };
    reports = 0;
    EXPECT_EQ(BWTS_OK, run(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(BWTS_OK, run(T, U, SA, 0));
    EXPECT_EQ(1, U[0]);
    EXPECT_EQ(BWTS_OK, run(T, U, SA, 1));
    EXPECT_EQ('b', U[0]);
    U[0] = 1;
    EXPECT_EQ(std::vector<uint32_t>(4, 9), std::vector<uint32_t>(SA, SA + 4));
    EXPECT_EQ(0, reports) << "reports for 0 or 1 bytes";
  }
  EXPECT_EQ(0, alloc_book::book.calls) << "0 or 1 bytes allocated";
}

// ---- progress ----------------------------------------------------------------

using reports::record64;
using reports::Report;
using reports::Reports;

// Reports alike: the same reports but for the scans', in the same order;
// scans after the same ones; each run of scans rising within its level up to
// the level's length. How many scan reports a level makes is left open: each
// comes after about 2 Mi slots, as the level's own scans count them.
void expect_same_reports(const Reports &want, const Reports &got) {
  const auto plain = [](const Reports &r) {
    Reports v;
    for (const Report &x : r)
      if (x.phase != BWTS_PHASE_SORT_SCAN) v.push_back(x);
    return v;
  };
  // For each run of scan reports, how many other reports came before it.
  const auto scanned_after = [](const Reports &r) {
    std::vector<size_t> v;
    size_t others = 0;
    bool in_run = false;
    for (const Report &x : r) {
      if (x.phase != BWTS_PHASE_SORT_SCAN) {
        ++others;
        in_run = false;
      } else if (!in_run) {
        v.push_back(others);
        in_run = true;
      }
    }
    return v;
  };
  ASSERT_TRUE(plain(want) == plain(got)) << "the reports of phases and levels differ";
  EXPECT_EQ(scanned_after(want), scanned_after(got)) << "other levels report their scans";
  reports::check_scans(got);
}

// The unsigned forward reports what the 64-bit one reports: the factoring,
// every level down and back up, the scans of levels of 2 Mi symbols and more
// (the byte level here, which the unsigned form sorts on its own), and the
// emitting; on one thread or several, with the same bytes.
TEST(Unsigned, ForwardReportsAsThe64BitForm) {
  std::mt19937 rng(36);
  const Bytes inputs[] = {ref::bytes("banana"), ref::fibonacci(5000), ref::wide_name_alphabet(rng, 3000),
                          ref::text(rng, (1 << 21) + (1 << 19))};
  for (const Bytes &T : inputs) {
    const int64_t n = (int64_t)T.size();
    SCOPED_TRACE("n=" + std::to_string(n));
    Bytes want(T.size()), got(T.size());
    std::vector<int64_t> SA64(T.size());
    std::vector<uint32_t> SA(T.size());
    Reports wide;
    ASSERT_EQ(BWTS_OK, bwts_forward64_mt_progress(T.data(), want.data(), SA64.data(), n, 1, record64, &wide));
    ASSERT_GE(wide.size(), 3u);
    if (n > 1 << 21) {
      const auto scan = [](const Report &r) { return r.phase == BWTS_PHASE_SORT_SCAN; };
      EXPECT_TRUE(std::any_of(wide.begin(), wide.end(), scan)) << "the long input reports no scans";
      EXPECT_EQ((Report{BWTS_PHASE_SORT_SCAN, 0, n}), wide[wide.size() - 2]);
    }
    for (int32_t threads : {1, 2}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      Reports narrow;
      ASSERT_EQ(BWTS_OK, bwts_forward_u32_mt_progress(T.data(), got.data(), SA.data(), n, threads,
                                                      record64, &narrow));
      EXPECT_TRUE(want == got);
      EXPECT_TRUE(std::equal(SA64.begin(), SA64.end(), SA.begin()));
      expect_same_reports(wide, narrow);
      if (n > 1 << 21) {
        EXPECT_EQ((Report{BWTS_PHASE_SORT_SCAN, 0, n}), narrow[narrow.size() - 2]) << "level 0 ends complete";
      }
    }
  }
}

// The unsigned inverse reports the phase and then its walk, as the 64-bit
// one does: the phase first, then rows walked, rising and below n, from
// the calling thread only.
TEST(Unsigned, InverseReportsAsThe64BitForm) {
  std::mt19937 rng(37);
  const Bytes inputs[] = {ref::bytes("annbaa"), ref::text(rng, 5000), ref::random_bytes(rng, 5 << 19, 4)};
  for (const Bytes &y : inputs) {
    const int64_t n = (int64_t)y.size();
    SCOPED_TRACE("n=" + std::to_string(n));
    Bytes want(y.size()), got(y.size());
    std::vector<int64_t> work64(y.size());
    std::vector<uint32_t> work(y.size());
    Reports wide;
    ASSERT_EQ(BWTS_OK, bwts_inverse64_mt_progress(y.data(), want.data(), work64.data(), n, 1, record64, &wide));
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ((Report{BWTS_PHASE_INVERSE, 0, n}), wide[0]);
    for (int32_t threads : {1, 2}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      Reports narrow;
      ASSERT_EQ(BWTS_OK, bwts_inverse_u32_mt_progress(y.data(), got.data(), work.data(), n, threads,
                                                      record64, &narrow));
      EXPECT_TRUE(want == got);
      ASSERT_FALSE(narrow.empty());
      EXPECT_EQ(wide[0], narrow[0]);
      EXPECT_EQ(wide.size() > 1, narrow.size() > 1) << "one reports its walk, the other not";
      if (n > 1 << 20) {
        EXPECT_GE(narrow.size(), 3u) << "a report every million rows or so";
      }
      for (size_t i = 1; i < narrow.size(); ++i) {
        EXPECT_EQ(BWTS_PHASE_WALK, narrow[i].phase);
        EXPECT_EQ(0, narrow[i].level);
        EXPECT_LT(narrow[i].length, n);
        if (i > 1) {
          EXPECT_GT(narrow[i].length, narrow[i - 1].length);
        }
      }
    }
  }
}

}  // namespace

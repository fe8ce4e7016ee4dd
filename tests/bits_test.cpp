/*
 * Tests the bit-vector search and assign helpers and the symbol-count and bucket-bound tables.
 * Fixed rows and a comparison with a plain scan over random vectors check bit_next and bit_prev,
 * each row placing a set bit above `from` wherever bit_next is asked so that the forward search
 * has something to stop at. bit_assign is checked to change only its own bit. count_symbols and
 * bucket_bounds are checked on "banana", on a small integer string (including bounds written over
 * the counts themselves), and on an empty string and an empty alphabet.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "bits/bits.h"

namespace {

using bwts::bit_assign;
using bwts::bit_get;
using bwts::bit_next;
using bwts::bit_prev;

// A vector of exactly `bytes` bytes with the given positions set, so that a
// search running past its end is caught by the address sanitizer.
std::vector<uint8_t> make_bits(int32_t bytes, std::initializer_list<int32_t> set) {
  std::vector<uint8_t> v(bytes, 0);
  // Position p lives in byte p >> 3 at bit p & 7, lowest bit first: position 20 sets bit 4 of byte
  // 2, the value 0x10.
  for (int32_t p : set) v[p >> 3] |= static_cast<uint8_t>(1u << (p & 7));
  return v;
}

struct SearchCase {
  const char *what;
  int32_t bytes;
  std::initializer_list<int32_t> set;
  int32_t from;
  int32_t next;  // expected bit_next(v, from), or -99 when not asked
  int32_t prev;  // expected bit_prev(v, from), or -99 when not asked
};

TEST(Bits, SearchTable) {
  // Each row asks one or both searches. bit_next never reports `from` itself; bit_prev returns -1
  // when no set bit lies below `from`.
  const SearchCase cases[] = {
      {"first bit from -1", 3, {0, 20}, -1, 0, -99},
      {"skips zero bytes up to the sentinel", 3, {0, 20}, 0, 20, -99},
      {"prev skips zero bytes down to bit 0", 3, {0, 20}, 20, -99, 0},
      {"prev of 0 is -1", 1, {0, 3}, 0, -99, -1},
      {"prev of 1 with bit 0 set", 1, {0, 3}, 1, -99, 0},
      {"prev of 1 with bit 0 clear", 1, {3}, 1, -99, -1},
      {"later bit in the same byte", 2, {3, 5, 8}, 3, 5, -99},
      {"from 7 the search starts at 8", 2, {7, 8}, 7, 8, -99},
      {"from 6 finds bit 7", 2, {7, 8}, 6, 7, -99},
      {"prev finds the top bit of the byte below", 2, {7, 8}, 8, -99, 7},
      {"bit i itself is not reported", 2, {8}, 8, -99, -1},
      {"prev of i just above a set bit", 2, {8}, 9, -99, 8},
      {"first bit lies in byte 1", 2, {8}, -1, 8, -99},
      {"prev in the same byte, below a higher set bit", 1, {1, 6}, 6, -99, 1},
      {"prev ignores bits above i", 1, {2, 7}, 5, -99, 2},
      {"prev across several zero bytes", 6, {2, 40}, 40, -99, 2},
      {"prev lands on bit 15 from far above", 4, {15, 31}, 31, -99, 15},
      {"prev with nothing below i", 4, {15, 31}, 15, -99, -1},
      {"sentinel is the low bit of an extra byte", 3, {0, 16}, 0, 16, -99},
      {"prev from the sentinel skips it", 3, {5, 16}, 16, -99, 5},
      {"next from a long run of zero bytes", 40, {0, 300}, 1, 300, -99},
  };
  for (const SearchCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> v = make_bits(c.bytes, c.set);
    // -99 skips a search that the row's vector could not bound.
    if (c.next != -99) {
      EXPECT_EQ(c.next, bit_next(v.data(), c.from));
    }
    if (c.prev != -99) {
      EXPECT_EQ(c.prev, bit_prev(v.data(), c.from));
    }
  }
}

TEST(Bits, PrevOfNonPositiveDoesNotReadTheVector) {
  // For from ≤ 0 bit_prev returns from − 1 without reading the vector, so a null pointer is
  // allowed: 0 gives -1 and -3 gives -4.
  EXPECT_EQ(-1, bit_prev(nullptr, 0));
  EXPECT_EQ(-4, bit_prev(nullptr, -3));
}

// Every position of random vectors of various densities, against a plain scan.
TEST(Bits, SearchesMatchALinearScan) {
  std::mt19937 rng(7);
  // Each bit is set with chance density/256, so 256 sets every position and 1 very few.
  for (int density : {1, 8, 50, 200, 256}) {
    for (int32_t n : {1, 7, 8, 9, 63, 64, 65, 200}) {
      // One byte past n >> 3 holds the sentinel at position n: n = 64 needs 9 bytes, with the
      // sentinel at byte 8, bit 0.
      std::vector<uint8_t> v((n >> 3) + 1, 0);
      std::uniform_int_distribution<int> d(0, 255);
      for (int32_t p = 0; p < n; ++p)
        if (d(rng) < density) v[p >> 3] |= static_cast<uint8_t>(1u << (p & 7));
      // The sentinel stops both the reference scan below and bit_next at n at the latest.
      v[n >> 3] |= static_cast<uint8_t>(1u << (n & 7));  // sentinel
      // Starting at -1 checks a search from before position 0.
      for (int32_t i = -1; i < n; ++i) {
        int32_t want = i + 1;
        while (!bit_get(v.data(), want)) ++want;
        ASSERT_EQ(want, bit_next(v.data(), i)) << "n=" << n << " i=" << i;
      }
      // Going up to n checks a backward search that starts on the sentinel itself.
      for (int32_t i = 0; i <= n; ++i) {
        int32_t want = i - 1;
        while (want >= 0 && !bit_get(v.data(), want)) --want;
        ASSERT_EQ(want, bit_prev(v.data(), i)) << "n=" << n << " i=" << i;
      }
    }
  }
}

TEST(Bits, AssignTouchesOnlyItsBit) {
  struct Case {
    uint8_t before[2];
    int32_t pos;
    int flag;
    uint8_t after[2];
  };
  const Case cases[] = {
      {{0x00, 0x00}, 0, 1, {0x01, 0x00}},   // position 0: lowest bit of byte 0
      {{0x00, 0x00}, 7, 1, {0x80, 0x00}},   // position 7: highest bit of byte 0
      {{0x00, 0x00}, 8, 1, {0x00, 0x01}},   // position 8: lowest bit of byte 1
      {{0x00, 0x00}, 3, 5, {0x08, 0x00}},   // any non-zero flag sets
      {{0x08, 0x00}, 3, 1, {0x08, 0x00}},   // setting a set bit
      {{0xff, 0xff}, 3, 0, {0xf7, 0xff}},   // clearing leaves the others
      {{0xff, 0xff}, 15, 0, {0xff, 0x7f}},
      {{0x00, 0x00}, 12, 0, {0x00, 0x00}},  // clearing a clear bit
  };
  for (const Case &c : cases) {
    uint8_t v[2] = {c.before[0], c.before[1]};
    bit_assign(v, c.pos, c.flag);
    EXPECT_EQ(c.after[0], v[0]) << "pos " << c.pos << " flag " << c.flag;
    EXPECT_EQ(c.after[1], v[1]) << "pos " << c.pos << " flag " << c.flag;
    // bit_get yields exactly 1 for a set bit, whatever non-zero flag set it.
    EXPECT_EQ(c.flag != 0, bit_get(v, c.pos) == 1);
  }
}

TEST(Buckets, BananaBytes) {
  const std::string s = "banana";
  const uint8_t *T = reinterpret_cast<const uint8_t *>(s.data());
  std::vector<int32_t> C(256, -7), starts(256, -7), ends(256, -7);
  bwts::count_symbols(T, C.data(), 6, 256);
  bwts::bucket_bounds(C.data(), starts.data(), 256, 0);
  bwts::bucket_bounds(C.data(), ends.data(), 256, 1);
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // Starts are exclusive prefix sums and ends inclusive ones: 'a' spans 0..3, 'b' 3..4 and 'n'
    // 4..6. The empty buckets between 'b' and 'n' start and end at 4.
    EXPECT_EQ(c == 'a' ? 3 : c == 'b' ? 1 : c == 'n' ? 2 : 0, C[c]);
    EXPECT_EQ(c <= 'a' ? 0 : c == 'b' ? 3 : c <= 'n' ? 4 : 6, starts[c]);
    EXPECT_EQ(c < 'a' ? 0 : c == 'a' ? 3 : c < 'n' ? 4 : 6, ends[c]);
  }
}

TEST(Buckets, NamesAndAliasing) {
  const int32_t T[] = {2, 0, 2, 1};
  const std::vector<int32_t> counts = {1, 1, 2}, starts = {0, 1, 2}, ends = {1, 2, 4};
  for (int end : {0, 1}) {
    SCOPED_TRACE(end ? "ends" : "starts");
    std::vector<int32_t> C(3, 99), B(3, 99);
    bwts::count_symbols(T, C.data(), 4, 3);
    EXPECT_EQ(counts, C);
    bwts::bucket_bounds(C.data(), B.data(), 3, end);
    EXPECT_EQ(end ? ends : starts, B);
    EXPECT_EQ(counts, C);  // counters are only read
    // Passing C as both the counts and the bounds must give the same bounds, so the prefix sums
    // work in place.
    bwts::bucket_bounds(C.data(), C.data(), 3, end);  // B is C
    EXPECT_EQ(end ? ends : starts, C);
  }
}

TEST(Buckets, EmptyStringAndEmptyAlphabet) {
  std::vector<int32_t> C(4, 5), B(4, 5);
  // With n = 0 every counter is reset to zero, and the input pointer is never read.
  bwts::count_symbols(static_cast<const uint8_t *>(nullptr), C.data(), 0, 4);
  EXPECT_EQ(std::vector<int32_t>(4, 0), C);
  bwts::bucket_bounds(C.data(), B.data(), 4, 1);
  EXPECT_EQ(std::vector<int32_t>(4, 0), B);

  // k = 0: neither table is read or written.
  bwts::count_symbols(static_cast<const uint8_t *>(nullptr), static_cast<int32_t *>(nullptr), 0, 0);
  // With k = 0 both calls take null tables, since neither table is touched.
  bwts::bucket_bounds<int32_t>(nullptr, nullptr, 0, 0);
  bwts::bucket_bounds<int64_t>(nullptr, nullptr, 0, 1);
}

}  // namespace

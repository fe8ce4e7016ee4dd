#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bwts.h"
#include "support/calls.h"
#include "support/reference.h"

namespace {

using ref::Bytes;

using calls::forward;
using calls::inverse;
using calls::inverse_in_place;

TEST(Inverse, WorkedExamples) {
  for (const ref::Example &c : ref::worked_examples()) {
    SCOPED_TRACE(c.transformed);
    EXPECT_EQ(c.plain, ref::str(inverse(ref::bytes(c.transformed))));
    EXPECT_EQ(c.plain, ref::str(inverse_in_place(ref::bytes(c.transformed))));
  }
}

TEST(Inverse, ArgumentErrorsTouchNothing) {
  uint8_t in[3] = {'a', 'b', 'c'}, out[3] = {7, 7, 7};
  int32_t work[3] = {5, 5, 5};
  struct Case {
    const uint8_t *in;
    uint8_t *out;
    int32_t *work;
    int32_t n;
  };
  const Case cases[] = {
      {nullptr, out, work, 3}, {in, nullptr, work, 3}, {in, out, nullptr, 3},
      {in, out, work, -1},     {nullptr, out, work, 0}, {in, out, nullptr, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(-1, bwts_inverse(c.in, c.out, c.work, c.n));
    EXPECT_EQ(0, std::memcmp(in, "abc", 3));
    EXPECT_EQ(std::vector<uint8_t>(3, 7), std::vector<uint8_t>(out, out + 3));
    EXPECT_EQ(std::vector<int32_t>(3, 5), std::vector<int32_t>(work, work + 3));
  }
}

TEST(Inverse, ShortInputsLeaveWorkAlone) {
  uint8_t in[1] = {'z'}, out[1] = {0};
  int32_t work[1] = {42};
  EXPECT_EQ(0, bwts_inverse(in, out, work, 0));
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(42, work[0]);
  EXPECT_EQ(0, bwts_inverse(in, out, work, 1));
  EXPECT_EQ('z', out[0]);
  EXPECT_EQ(42, work[0]);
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
    const Bytes inputs[] = {
        Bytes(n, 'a'),
        ref::power(ref::bytes("ab"), n),
        ref::power(ref::bytes("abcab"), n),
        ref::fibonacci(n),
        ref::thue_morse(n),
        ref::decreasing(n),
        ref::runs(rng, n, 3, 50),
        ref::text(rng, n),
        ref::random_bytes(rng, n, 2),
        ref::random_bytes(rng, n, 256),
    };
    for (const Bytes &x : inputs) {
      SCOPED_TRACE("n=" + std::to_string(n) + " starting " + ref::str(Bytes(x.begin(), x.begin() + 12)));
      const Bytes L = forward(x);
      ASSERT_TRUE(x == inverse(L));
      ASSERT_TRUE(x == inverse_in_place(L));
      // The same shape read as a transformed string decodes to something
      // that transforms back to it.
      ASSERT_TRUE(x == forward(inverse(x)));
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

}  // namespace

// The reference against the hand-worked examples and the generators against
// their definitions: every other test leans on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/calls.h"
#include "support/examples.h"
#include "support/generators.h"
#include "support/reference.h"

namespace {

using ref::Bytes;

TEST(Reference, WorkedExamples) {
  for (const ref::Example &c : ref::worked_examples()) {
    SCOPED_TRACE(c.plain);
    const Bytes T = ref::bytes(c.plain);
    EXPECT_EQ(c.transformed, ref::str(ref::forward(T)));
    // The listed order is the library's; equal rotations may come in any.
    if (!c.order.empty()) {
      EXPECT_TRUE(ref::is_sorted_order(T.data(), (int32_t)T.size(), c.order.data()));
    }
  }
}

// A period of the word's length compares rotations of w^m as well as one of
// length m|w|; a swapped order or a wrong period shows here.
TEST(Reference, SortedOrderCheck) {
  const Bytes T = ref::bytes("abaabaabab");  // (aab)^... inside other factors
  std::vector<int32_t> order = ref::sorted_rotations(T.data(), (int32_t)T.size());
  EXPECT_TRUE(ref::is_sorted_order(T.data(), (int32_t)T.size(), order.data()));
  for (size_t h = 0; h + 1 < order.size(); ++h) {
    std::vector<int32_t> swapped = order;
    std::swap(swapped[h], swapped[h + 1]);
    const ref::Rotations<uint8_t> rot(T.data(), (int32_t)T.size());
    EXPECT_EQ(rot.compare(order[h], order[h + 1]) == 0,
              ref::is_sorted_order(T.data(), (int32_t)T.size(), swapped.data()))
        << "rows " << h << " and " << h + 1;
  }
  std::vector<int32_t> repeated = order;
  repeated[0] = repeated[1];
  EXPECT_FALSE(ref::is_sorted_order(T.data(), (int32_t)T.size(), repeated.data()));
}

TEST(Generators, KnownPrefixes) {
  std::mt19937 rng(1);
  const struct {
    const char *what;
    Bytes got;
    const char *want;
  } cases[] = {
      {"fibonacci", ref::fibonacci(13), "abaababaabaab"},
      {"thue-morse", ref::thue_morse(16), "abbabaabbaababba"},
      {"period doubling", ref::period_doubling(12), "abaaabababaa"},
      {"swapped", ref::swap_ab(ref::fibonacci(8)), "babbabab"},
      {"power", ref::power(ref::bytes("abc"), 7), "abcabca"},
      {"lyndon runs", ref::lyndon_runs(17, 2), "abbabbabbabababaa"},
      {"a morphism that stops growing", ref::morphic("ab", "", 10), "ab"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.want, ref::str(c.got)) << c.what;
  const Bytes down = ref::decreasing(259);
  EXPECT_EQ(Bytes({0, 255, 254, 253}), Bytes(down.begin() + 255, down.end()));
  EXPECT_EQ(size_t{5000}, ref::tiny_factors(rng, 5000).size());
  EXPECT_EQ(size_t{777}, ref::text(rng, 777).size());
}

}  // namespace

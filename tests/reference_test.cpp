#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bwts.h"

namespace {
std::string fwd(const std::string &s) {
  std::vector<int32_t> sa(s.size());
  std::string out(s.size(), '\0');
  EXPECT_EQ(0, bwts_forward((const uint8_t *)s.data(), (uint8_t *)&out[0], sa.data(), (int32_t)s.size()));
  return out;
}
std::string inv(const std::string &s) {
  std::vector<int32_t> w(s.size());
  std::string out(s.size(), '\0');
  EXPECT_EQ(0, bwts_inverse((const uint8_t *)s.data(), (uint8_t *)&out[0], w.data(), (int32_t)s.size()));
  return out;
}
}  // namespace

TEST(Smoke, Examples) {
  EXPECT_EQ("annbaa", fwd("banana"));
  EXPECT_EQ("ardrcaaaabb", fwd("abracadabra"));
  EXPECT_EQ("ipssmpissii", fwd("mississippi"));
  EXPECT_EQ("banana", inv("annbaa"));
  EXPECT_EQ("abracadabra", inv("ardrcaaaabb"));
}

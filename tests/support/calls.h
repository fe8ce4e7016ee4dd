// The tests' calls into the two entry points. Every buffer has one guard
// slot past its end (so that no pointer is null even for n = 0, and a write
// past the end shows), and the status is checked on the way.
#ifndef BWTS_TESTS_SUPPORT_CALLS_H
#define BWTS_TESTS_SUPPORT_CALLS_H

#include <gtest/gtest.h>

#include <vector>

#include "bwts.h"
#include "support/reference.h"

namespace calls {

using ref::Bytes;

// One name for the forward transform of either index width, so that a test
// can run as a template over the width.
inline int64_t forward_call(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n) {
  return bwts_forward(T, U, SA, n);
}
inline int64_t forward_call(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n) {
  return bwts_forward64(T, U, SA, n);
}

// Separate output buffer; leaves what the transform left in SA in *SA_out.
inline Bytes forward(const Bytes &T, std::vector<int32_t> *SA_out = nullptr) {
  const int32_t n = (int32_t)T.size();
  Bytes in = T, U(n + 1, 0xee);
  in.push_back(0x11);
  std::vector<int32_t> SA(n + 1, -5);
  EXPECT_EQ(BWTS_OK, bwts_forward(in.data(), U.data(), SA.data(), n));
  EXPECT_EQ(0xee, U[n]) << "wrote past the output";
  EXPECT_EQ(-5, SA[n]) << "wrote past SA";
  U.resize(n);
  SA.resize(n);
  if (SA_out) *SA_out = SA;
  return U;
}

// Separate output buffer; checks the work array is all -1 afterwards.
inline Bytes inverse(const Bytes &L) {
  const int32_t n = (int32_t)L.size();
  Bytes in = L, out(n + 1, 0xee);
  in.push_back(0x11);
  std::vector<int32_t> work(n + 1, 1234);
  EXPECT_EQ(BWTS_OK, bwts_inverse(in.data(), out.data(), work.data(), n));
  EXPECT_EQ(0xee, out[n]) << "wrote past the output";
  EXPECT_EQ(1234, work[n]) << "wrote past the work array";
  for (int32_t i = 0; i < n && n >= 2; ++i) EXPECT_EQ(-1, work[i]) << "work[" << i << "]";
  out.resize(n);
  return out;
}

inline Bytes inverse_in_place(const Bytes &L) {
  const int32_t n = (int32_t)L.size();
  Bytes buf = L;
  buf.push_back(0xee);
  std::vector<int32_t> work(n + 1);
  EXPECT_EQ(BWTS_OK, bwts_inverse(buf.data(), buf.data(), work.data(), n));
  EXPECT_EQ(0xee, buf[n]) << "wrote past the buffer";
  buf.resize(n);
  return buf;
}

}  // namespace calls

#endif

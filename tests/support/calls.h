// The tests' calls into the two entry points. Every buffer has one guard
// slot past its end (so that no pointer is null even for n = 0, and a write
// past the end shows), and the status is checked on the way.
#ifndef BWTS_TESTS_SUPPORT_CALLS_H
#define BWTS_TESTS_SUPPORT_CALLS_H

#include <gtest/gtest.h>

#include <vector>

#include "api/by_width.h"
#include "bwts.h"
#include "support/reference.h"

namespace calls {

using ref::Bytes;

// The _ex forms' parameters for a thread count (a negative one is refused).
inline bwts_params with_threads(int32_t threads) {
  bwts_params p = BWTS_PARAMS_INIT;
  p.threads = threads;
  return p;
}

// The forward transform of any width, so that a test can run as a template
// over the width.
template <class W>
int64_t forward_call(const uint8_t *T, uint8_t *U, W *SA, bwts::by_width::length_t<W> n,
                     int32_t threads = 1) {
  const bwts_params p = with_threads(threads);
  return bwts::by_width::forward(T, U, SA, n, &p);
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

// The inverse of any width.
template <class W>
int64_t inverse_call(const uint8_t *in, uint8_t *out, W *work, bwts::by_width::length_t<W> n,
                     int32_t threads = 1) {
  const bwts_params p = with_threads(threads);
  return bwts::by_width::inverse(in, out, work, n, &p);
}

// The inverse with the work array's type I (int32_t, uint32_t or int64_t),
// separate or in place; the work array must be all -1 of I after (UINT32_MAX
// for uint32_t), and nothing past the buffers written.
template <class I>
Bytes inverse_w(const Bytes &L, int32_t threads = 1, bool in_place = false) {
  const I n = (I)L.size();
  Bytes in = L, out(n + 1, 0xee);
  in.push_back(0x11);
  uint8_t *dst = in_place ? in.data() : out.data();
  std::vector<I> work(n + 1, 1234);
  EXPECT_EQ(BWTS_OK, inverse_call(in.data(), dst, work.data(), n, threads));
  EXPECT_EQ(in_place ? 0x11 : 0xee, dst[n]) << "wrote past the output";
  EXPECT_EQ(1234, work[n]) << "wrote past the work array";
  int64_t not_cleared = 0;
  for (int64_t i = 0; i < (int64_t)n && n >= 2; ++i) not_cleared += work[i] != (I)-1;
  EXPECT_EQ(0, not_cleared) << "work entries left other than -1";
  return Bytes(dst, dst + n);
}

inline Bytes inverse(const Bytes &L) { return inverse_w<int32_t>(L); }
inline Bytes inverse_in_place(const Bytes &L) { return inverse_w<int32_t>(L, 1, true); }
inline Bytes inverse64(const Bytes &L, bool in_place) { return inverse_w<int64_t>(L, 1, in_place); }
inline Bytes inverse_u32(const Bytes &L, bool in_place) { return inverse_w<uint32_t>(L, 1, in_place); }

}  // namespace calls

#endif

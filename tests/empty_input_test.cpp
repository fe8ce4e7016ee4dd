// An empty input needs no buffers: a C++ caller with empty vectors passes
// null pointers and n = 0, and every entry point returns BWTS_OK.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bwts.h"

namespace {

// Progress callbacks that record a test failure if called at all, since a length of zero gives
// nothing to report progress on.
void never_called(void *, int32_t, int32_t, int32_t) { ADD_FAILURE() << "reported on no input"; }
void never_called64(void *, int32_t, int32_t, int64_t) { ADD_FAILURE() << "reported on no input"; }

TEST(EmptyInput, NullBuffersAreAcceptedByEveryEntryPoint) {
  std::vector<uint8_t> in, out;
  std::vector<int32_t> w;
  std::vector<int64_t> w64;
  // An empty std::vector returns null from data() here, and the assertion confirms it, so the
  // first forward and inverse calls really receive null pointers.
  ASSERT_EQ(nullptr, in.data());  // what the callers this serves pass
  EXPECT_EQ(BWTS_OK, bwts_forward(in.data(), out.data(), w.data(), 0));
  EXPECT_EQ(BWTS_OK, bwts_forward64(nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(BWTS_OK, bwts_forward_mt(nullptr, nullptr, nullptr, 0, 2));
  // A thread count of zero is accepted here just like 2 and 3, so the shortcut for an empty input
  // comes before any need for worker threads.
  EXPECT_EQ(BWTS_OK, bwts_forward64_mt(nullptr, nullptr, nullptr, 0, 0));
  EXPECT_EQ(BWTS_OK, bwts_forward_progress(nullptr, nullptr, nullptr, 0, never_called, nullptr));
  EXPECT_EQ(BWTS_OK, bwts_forward64_progress(nullptr, nullptr, nullptr, 0, never_called64, nullptr));
  EXPECT_EQ(BWTS_OK, bwts_forward_mt_progress(nullptr, nullptr, nullptr, 0, 3, never_called, nullptr));
  EXPECT_EQ(BWTS_OK,
            bwts_forward64_mt_progress(nullptr, nullptr, nullptr, 0, 3, never_called64, nullptr));
  EXPECT_EQ(BWTS_OK, bwts_inverse(in.data(), out.data(), w.data(), 0));
  EXPECT_EQ(BWTS_OK, bwts_inverse64(nullptr, nullptr, w64.data(), 0));
  EXPECT_EQ(BWTS_OK, bwts_inverse_mt(nullptr, nullptr, nullptr, 0, 2));
  EXPECT_EQ(BWTS_OK, bwts_inverse64_mt(nullptr, nullptr, nullptr, 0, 0));
  EXPECT_EQ(BWTS_OK, bwts_inverse_progress(nullptr, nullptr, nullptr, 0, never_called, nullptr));
  // The other arguments are still checked.
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_forward_mt(nullptr, nullptr, nullptr, 0, -1));
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_inverse64_mt(nullptr, nullptr, nullptr, 0, -1));
  // A negative length is rejected even though every buffer is null, so a zero length is the only
  // case that excuses the missing buffers.
  EXPECT_EQ(BWTS_ERROR_ARGUMENT, bwts_inverse(nullptr, nullptr, nullptr, -1));
}

}  // namespace

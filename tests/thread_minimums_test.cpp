// The thread minimums of both directions: every test runs with them lowered
// (see support/thread_minimums.h), and the real ones keep inputs of a few
// megabytes on one thread and share larger ones.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "api/by_width.h"
#include "bwts.h"
#include "support/calls.h"
#include "support/generators.h"
#include "support/thread_minimums.h"
#include "support/thread_starts.h"

namespace {

struct LoweredMinimums : ::testing::Environment {
  int32_t real_samples = bwts::g_min_samples_per_thread;
  int64_t real_bytes = bwts::g_min_bytes_per_part;
  int64_t real_forward = bwts::g_min_forward_per_thread;
  void SetUp() override {
    bwts::g_min_samples_per_thread = thread_minimums::kTestSamplesPerThread;
    bwts::g_min_bytes_per_part = thread_minimums::kTestBytesPerPart;
    bwts::g_min_forward_per_thread = thread_minimums::kTestForwardPerThread;
  }
  void TearDown() override {
    bwts::g_min_samples_per_thread = real_samples;
    bwts::g_min_bytes_per_part = real_bytes;
    bwts::g_min_forward_per_thread = real_forward;
  }
};

LoweredMinimums *const g_lowered = static_cast<LoweredMinimums *>(
    ::testing::AddGlobalTestEnvironment(new LoweredMinimums));

using thread_starts::counting_start;
using thread_starts::starts;
using thread_starts::StartScope;

// Threads start from 8 Mi bytes for both inverses and both forwards, not
// below.
TEST(ThreadMinimums, TheRealOnesShareOnlyLargeInputs) {
  thread_minimums::Scope real(g_lowered->real_samples, g_lowered->real_bytes,
                              g_lowered->real_forward);
  std::mt19937 rng(4);
  for (const auto &[n, threaded] : {std::pair<size_t, bool>{(size_t)7 << 20, false},
                                    std::pair<size_t, bool>{(size_t)9 << 20, true}}) {
    SCOPED_TRACE(n);
    // Any bytes are a transform: their inverse is some string.
    const ref::Bytes L = ref::random_bytes(rng, n, 4, 'a');
    std::vector<int32_t> work(n);
    ref::Bytes out(n);
    const bwts_params p = calls::with_threads(2);
    StartScope s(counting_start);
    ASSERT_EQ(BWTS_OK, bwts_inverse_ex(L.data(), out.data(), work.data(), (int32_t)n, &p));
    EXPECT_EQ(threaded, starts > 0) << "plain inverse";
    starts = 0;
    const std::vector<int32_t> lengths = {(int32_t)n / 2, (int32_t)(n - n / 2)};
    const std::vector<int32_t> rows = {0, 1};
    ASSERT_EQ(BWTS_OK, bwts_collection_inverse_ex(L.data(), lengths.data(), rows.data(), 2,
                                                  out.data(), work.data(), &p));
    EXPECT_EQ(threaded, starts > 0) << "collection inverse";
    starts = 0;
    ASSERT_EQ(BWTS_OK, bwts_forward_ex(L.data(), out.data(), work.data(), (int32_t)n, &p));
    EXPECT_EQ(threaded, starts > 0) << "forward";
    starts = 0;
    std::vector<int32_t> out_rows(2);
    ASSERT_EQ(BWTS_OK, bwts_collection_forward_ex(L.data(), lengths.data(), 2, out.data(),
                                                  out_rows.data(), work.data(), &p));
    EXPECT_EQ(threaded, starts > 0) << "collection forward";
  }
}

}  // namespace

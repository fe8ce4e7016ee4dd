// The thread minimums of the inverses and the forward, lowered for one scope
// (or, through the environment in thread_minimums_test.cpp, for every test):
// the real ones start threads only from inputs of megabytes, too large for
// most tests to reach the threaded walks, sweeps and block scans.
#ifndef BWTS_TESTS_SUPPORT_THREAD_MINIMUMS_H
#define BWTS_TESTS_SUPPORT_THREAD_MINIMUMS_H

#include <cstdint>

#include "forward/forward.h"
#include "inverse/inverse.h"

namespace thread_minimums {

// What the tests use: threads from 8 Ki rows (16 sample blocks each), from
// 128 KiB of strings and, for the forward, from 2 Ki positions (the block
// scans' tests run on a few thousand bytes).
constexpr int32_t kTestSamplesPerThread = 16;
constexpr int64_t kTestBytesPerPart = int64_t{1} << 16;
constexpr int64_t kTestForwardPerThread = int64_t{1} << 10;

struct Scope {
  Scope(int32_t samples, int64_t bytes, int64_t forward = bwts::g_min_forward_per_thread) {
    bwts::g_min_samples_per_thread = samples;
    bwts::g_min_bytes_per_part = bytes;
    bwts::g_min_forward_per_thread = forward;
  }
  ~Scope() {
    bwts::g_min_samples_per_thread = saved_samples;
    bwts::g_min_bytes_per_part = saved_bytes;
    bwts::g_min_forward_per_thread = saved_forward;
  }
  Scope(const Scope &) = delete;
  Scope &operator=(const Scope &) = delete;
  int32_t saved_samples = bwts::g_min_samples_per_thread;
  int64_t saved_bytes = bwts::g_min_bytes_per_part;
  int64_t saved_forward = bwts::g_min_forward_per_thread;
};

}  // namespace thread_minimums

#endif

// The unsigned 32-bit forms at the edge of their range: 2^32 - 1 bytes are
// taken, 2^32 refused. Buffers that large cannot be had in a test, so the
// calls get reserved mappings that no access may touch, in a child process:
// a refusal returns before touching anything, an attempt faults on its first
// read of the input (or fails to get its work memory).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "bwts.h"

namespace {

constexpr int kRefused = 10, kOtherStatus = 11;

// An address range of `bytes` that every access faults on.
void *reserved(uint64_t bytes) {
  void *p = mmap(nullptr, (size_t)bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Runs call(T, U, work, n) in a child: kRefused when it returned
// BWTS_ERROR_ARGUMENT, kOtherStatus for any other status, and anything else
// (a signal, the sanitizer's exit) when it faulted.
::testing::AssertionResult refused(const std::function<int64_t(void *, void *, void *, int64_t)> &call,
                                   int64_t n, bool *was_refused) {
  void *T = reserved((uint64_t)n), *U = reserved((uint64_t)n), *work = reserved(4 * (uint64_t)n);
  if (!T || !U || !work) return ::testing::AssertionFailure() << "cannot reserve the buffers";
  const pid_t pid = fork();
  if (pid == 0) {
    // The fault's report, if any, is not the test's output.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    const int64_t status = call(T, U, work, n);
    _exit(status == BWTS_ERROR_ARGUMENT ? kRefused : kOtherStatus);
  }
  int wstatus = 0;
  const bool waited = pid > 0 && waitpid(pid, &wstatus, 0) == pid;
  munmap(T, (size_t)n);
  munmap(U, (size_t)n);
  munmap(work, 4 * (size_t)n);
  if (!waited) return ::testing::AssertionFailure() << "cannot run the child";
  *was_refused = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == kRefused;
  return ::testing::AssertionSuccess();
}

TEST(UnsignedLimit, TakesTwoTo32MinusOneAndRefusesTwoTo32) {
  const struct {
    const char *what;
    std::function<int64_t(void *, void *, void *, int64_t)> call;
  } forms[] = {
      {"bwts_forward_u32",
       [](void *T, void *U, void *SA, int64_t n) {
         return bwts_forward_u32((const uint8_t *)T, (uint8_t *)U, (uint32_t *)SA, n);
       }},
      {"bwts_forward_u32_mt",
       [](void *T, void *U, void *SA, int64_t n) {
         return bwts_forward_u32_mt((const uint8_t *)T, (uint8_t *)U, (uint32_t *)SA, n, 2);
       }},
      {"bwts_inverse_u32",
       [](void *in, void *out, void *work, int64_t n) {
         return bwts_inverse_u32((const uint8_t *)in, (uint8_t *)out, (uint32_t *)work, n);
       }},
  };
  const int64_t most = (int64_t)UINT32_MAX;
  for (const auto &form : forms) {
    SCOPED_TRACE(form.what);
    bool was_refused = false;
    ASSERT_TRUE(refused(form.call, most + 1, &was_refused));
    EXPECT_TRUE(was_refused) << "2^32 bytes taken";
    ASSERT_TRUE(refused(form.call, most, &was_refused));
    EXPECT_FALSE(was_refused) << "2^32 - 1 bytes refused";
  }
}

}  // namespace

// Buffers whose last element is the last readable byte before a page the
// process may not touch: a vector load that reads one element past its
// string faults here, in the plain build too, where the sanitizers see it
// only in theirs. The vector loads take 16 bytes at a time, and the
// classification a word of 64 positions, so every length around multiples
// of 16 and 64 is tried.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bits/bits.h"
#include "bwts.h"
#include "forward/forward.h"
#include "lib/alloc.h"
#include "support/calls.h"
#include "support/generators.h"
#include "support/reference.h"

namespace {

using ref::Bytes;

// count elements ending at an inaccessible page.
template <class X>
class guarded {
 public:
  explicit guarded(size_t count) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE), bytes = count * sizeof(X);
    span_ = (bytes + page - 1) / page * page + page;
    area_ = static_cast<uint8_t *>(
        mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (area_ == MAP_FAILED) std::abort();
    if (mprotect(area_ + span_ - page, page, PROT_NONE) != 0) std::abort();
    data_ = reinterpret_cast<X *>(area_ + span_ - page - bytes);
  }
  guarded(const guarded &) = delete;
  guarded &operator=(const guarded &) = delete;
  ~guarded() { munmap(area_, span_); }
  X *data() { return data_; }

 private:
  uint8_t *area_;
  size_t span_;
  X *data_;
};

// Every length to 320, then around each multiple of 64 to 4160 (their
// neighbours at 16 and 48 too), and around the lengths where the inverse
// takes two rows a step.
std::vector<int32_t> lengths() {
  std::vector<int32_t> v;
  for (int32_t n = 1; n <= 320; ++n) v.push_back(n);
  for (int32_t m = 384; m <= 4160; m += 64)
    for (int32_t d : {-17, -16, -15, -1, 0, 1, 16}) v.push_back(m + d);
  for (int32_t n : {32767, 32768, 32769, 65535, 65536, 65537}) v.push_back(n);
  return v;
}

// Shapes that send the factorisation's bulk skip to the end of the string
// ("a" then bytes above it), and that give the classification runs and
// changes everywhere.
std::vector<Bytes> shapes(std::mt19937 &rng, int32_t n) {
  Bytes skip(n, 'q');
  skip[0] = 'a';
  for (int32_t i = 1; i < n; i += 7) skip[i] = (uint8_t)('b' + rng() % 20);
  return {skip, ref::random_bytes(rng, n, 2, 'a'), ref::text(rng, n)};
}

TEST(GuardPages, NeitherDirectionReadsPastItsBuffers) {
  std::mt19937 rng(16);
  for (int32_t n : lengths()) {
    for (const Bytes &x : shapes(rng, n)) {
      SCOPED_TRACE("n=" + std::to_string(n) + " starting " + ref::str(Bytes(x.begin(), x.begin() + std::min(n, 12))));
      const Bytes want = calls::forward(x);
      {
        guarded<uint8_t> T(n), U(n);
        guarded<int32_t> SA(n);
        std::memcpy(T.data(), x.data(), n);
        ASSERT_EQ(BWTS_OK, bwts_forward(T.data(), U.data(), SA.data(), n));
        ASSERT_EQ(0, std::memcmp(want.data(), U.data(), n));
        // In place: the input is read while the output is parked in SA.
        ASSERT_EQ(BWTS_OK, bwts_forward(T.data(), T.data(), SA.data(), n));
        ASSERT_EQ(0, std::memcmp(want.data(), T.data(), n));
      }
      {
        guarded<uint8_t> in(n), out(n);
        guarded<int32_t> work(n);
        std::memcpy(in.data(), want.data(), n);
        ASSERT_EQ(BWTS_OK, bwts_inverse(in.data(), out.data(), work.data(), n));
        ASSERT_EQ(0, std::memcmp(x.data(), out.data(), n));
      }
    }
  }
}

// The levels below the top classify strings of 32-bit names, which the
// transform keeps at the very end of its work array; here such a string
// ends at the page instead, cut into factors at random.
TEST(GuardPages, ClassifyingNamesReadsNothingPastThem) {
  std::mt19937 rng(64);
  for (int32_t n : lengths()) {
    if (n > 4200) continue;
    SCOPED_TRACE("n=" + std::to_string(n));
    guarded<int32_t> T(n);
    std::vector<uint8_t> fb((size_t)bwts::bits_alloc_bytes(n), 0);
    for (int32_t i = 0; i < n; ++i) {
      T.data()[i] = (int32_t)(rng() % 3);
      if (i == 0 || rng() % 40 == 0) bwts::bit_assign(fb.data(), i, 1);
    }
    bwts::bit_assign(fb.data(), n, 1);
    const std::vector<int32_t> copy(T.data(), T.data() + n);
    std::vector<uint8_t> st((size_t)bwts::bits_alloc_bytes(n), 0), un(st), st2(st), un2(st);
    bwts::bwts_classify(T.data(), n, fb.data(), st.data(), un.data());
    // The same bits from an ordinary copy, where a read past the end passes.
    bwts::bwts_classify(copy.data(), n, fb.data(), st2.data(), un2.data());
    ASSERT_TRUE(st == st2);
    ASSERT_TRUE(un == un2);
  }
}

}  // namespace

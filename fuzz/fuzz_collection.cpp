// Extended transform of collections: the fuzzer's string is cut into
// strings (empty ones included) at places drawn from its last byte. Every
// collection must come back through the inverse, give the same bytes at both
// widths, on two threads and with its strings in reverse order; short ones
// are compared with the brute-force definition, rows included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bwts.h"
#include "forward/forward.h"
#include "fuzz/fuzz_input.h"
#include "inverse/inverse.h"
#include "tests/support/collection_reference.h"

namespace {

constexpr size_t kReferenceMax = 128;  // brute-force sort of all rotations
// One long description in this many is built at full length: the collection
// is walked and sorted several times over.
constexpr uint64_t kLongEvery = 64;

// Lengths of the strings t is cut into: a cut after a byte with chance 1 in
// 1..32, an empty string now and then. One seed in eight cuts 1 in 1 Ki to
// 128 Ki instead, so that long inputs hold strings long enough for the
// inverse to spell them by segments.
std::vector<int32_t> cut(size_t n, uint8_t seed) {
  uint32_t x = 0x9e3779b9u ^ seed;
  const uint32_t every = seed >= 224 ? 1u << (10 + seed % 8) : 1 + seed % 32;
  std::vector<int32_t> len;
  int32_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    ++run;
    if (x % every == 0) {
      len.push_back(run);
      run = 0;
      if ((x >> 8) % 8 == 0) len.push_back(0);
    }
  }
  if (run > 0 || len.empty()) len.push_back(run);
  return len;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Threads from 128 KiB for the inverse and 2 Ki positions for the forward,
  // as in the tests: the real minimums share only collections of megabytes.
  bwts::g_min_bytes_per_part = int64_t{1} << 16;
  bwts::g_min_forward_per_thread = int64_t{1} << 10;
  const fuzz::bytes t = fuzz::make_input(data, size, kLongEvery);
  const std::vector<int32_t> len = cut(t.size(), size ? data[size - 1] : 0);
  const int32_t count = (int32_t)len.size();

  fuzz::bytes u(t.size() + 1, 0xEE);
  std::vector<int32_t> rows(len.size() + 1, -3), sa(t.size() + 1);
  FUZZ_CHECK(bwts_collection_forward(fuzz::data_of(t), len.data(), count, fuzz::data_of(u),
                                     rows.data(), fuzz::data_of(sa)) == BWTS_OK);
  FUZZ_CHECK(u[t.size()] == 0xEE && rows[len.size()] == -3);
  u.pop_back();

  ref::Collection c;
  for (int32_t i = 0, at = 0; i < count; at += len[i++])
    c.emplace_back(t.begin() + at, t.begin() + at + len[i]);

  {  // 64-bit, two threads, the strings in reverse order
    fuzz::bytes u64(t.size());
    std::vector<int64_t> len64(len.rbegin(), len.rend()), rows64(len.size()), sa64(t.size());
    fuzz::bytes rev;
    for (auto s = c.rbegin(); s != c.rend(); ++s) rev.insert(rev.end(), s->begin(), s->end());
    FUZZ_CHECK(bwts_collection_forward64_mt(fuzz::data_of(rev), len64.data(), count,
                                            fuzz::data_of(u64), rows64.data(),
                                            fuzz::data_of(sa64), 2) == BWTS_OK);
    FUZZ_CHECK(u64 == u);
    fuzz::bytes back(t.size());
    std::vector<int64_t> work(t.size());
    FUZZ_CHECK(bwts_collection_inverse64(fuzz::data_of(u64), len64.data(), rows64.data(), count,
                                         fuzz::data_of(back), fuzz::data_of(work)) == BWTS_OK);
    FUZZ_CHECK(back == rev);
  }

  fuzz::bytes back(u);  // in place
  std::vector<int32_t> work(t.size());
  FUZZ_CHECK(bwts_collection_inverse_mt(fuzz::data_of(back), len.data(), rows.data(), count,
                                        fuzz::data_of(back), fuzz::data_of(work), 2) == BWTS_OK);
  FUZZ_CHECK(back == t);

  if (t.size() <= kReferenceMax) {
    const std::vector<ref::Rotation> sorted = ref::sorted_collection_rotations(c);
    FUZZ_CHECK(ref::last_bytes(c, sorted) == u);
    for (size_t i = 0; i < c.size(); ++i)
      FUZZ_CHECK(c[i].empty() ? rows[i] == 0 : ref::row_fits(c, sorted, i, rows[i]));
  }
  return 0;
}

// Inverse transform on arbitrary bytes: every string is a valid transform, so
// the inverse must succeed, leave the work array all -1, give the same result
// in place, and the forward transform must lead back to the starting bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bwts.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fuzz::bytes y = fuzz::make_input(data, size);
  const int32_t n = static_cast<int32_t>(y.size());

  fuzz::bytes x(y.size() + 1, 0xEE);
  std::vector<int32_t> work(y.size() + 1, 0x5A5A5A5A);
  FUZZ_CHECK(bwts_inverse(fuzz::data_of(y), fuzz::data_of(x), fuzz::data_of(work), n) == BWTS_OK);
  FUZZ_CHECK(x[y.size()] == 0xEE);
  FUZZ_CHECK(work[y.size()] == 0x5A5A5A5A);
  x.pop_back();
  work.pop_back();
  for (int32_t i = 0; i < n; ++i) FUZZ_CHECK(work[i] == (n >= 2 ? -1 : 0x5A5A5A5A));

  // Same bytes in place.
  fuzz::bytes inplace = y;
  std::vector<int32_t> work2(y.size(), 7);
  FUZZ_CHECK(bwts_inverse(fuzz::data_of(inplace), fuzz::data_of(inplace), fuzz::data_of(work2),
                          n) == BWTS_OK);
  FUZZ_CHECK(inplace == x);

  // The inverse only permutes the bytes.
  size_t count[256] = {0};
  for (uint8_t c : y) ++count[c];
  for (uint8_t c : x) FUZZ_CHECK(count[c]-- > 0);

  fuzz::bytes again(y.size());
  std::vector<int32_t> sa(y.size());
  FUZZ_CHECK(bwts_forward(fuzz::data_of(x), fuzz::data_of(again), fuzz::data_of(sa), n) == BWTS_OK);
  FUZZ_CHECK(again == y);
  return 0;
}

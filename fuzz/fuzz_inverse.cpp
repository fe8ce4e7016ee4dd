// Inverse transform on arbitrary bytes: every string is a valid transform, so
// every form of the inverse (32- and 64-bit, one, two and three threads) must
// succeed, leave its work array all -1, write nothing past its output and
// give the same bytes; those are a permutation of the input, and the forward
// transform must lead back to the input. The long modes of make_input reach
// the inverse's paths for large inputs: the two-row walk from 32 Ki symbols,
// the sampled segments and their staged chunks, the threaded walk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bwts.h"
#include "fuzz/fuzz_input.h"

namespace {

// Runs one form of the inverse on y into a separate buffer; returns the
// output.
template <class I, class Call>
fuzz::bytes inverse_with(const fuzz::bytes &y, Call call) {
  const size_t n = y.size();
  const I untouched = (I)0x5A5A5A5A;
  fuzz::bytes x(n + 1, 0xEE);  // one guard byte past the output
  std::vector<I> work(n + 1, untouched);
  FUZZ_CHECK(call(fuzz::data_of(y), fuzz::data_of(x), fuzz::data_of(work), (I)n) == BWTS_OK);
  FUZZ_CHECK(x[n] == 0xEE && work[n] == untouched);
  const I want = n >= 2 ? (I)-1 : untouched;
  for (size_t i = 0; i < n; ++i) FUZZ_CHECK(work[i] == want);
  x.pop_back();
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fuzz::bytes y = fuzz::make_input(data, size);
  const int32_t n = static_cast<int32_t>(y.size());

  const fuzz::bytes x = inverse_with<int32_t>(y, bwts_inverse);
  FUZZ_CHECK(inverse_with<int64_t>(y, bwts_inverse64) == x);
  for (int32_t threads : {2, 3})
    FUZZ_CHECK(inverse_with<int32_t>(y, [threads](const uint8_t *in, uint8_t *out, int32_t *work,
                                                  int32_t len) {
                 return bwts_inverse_mt(in, out, work, len, threads);
               }) == x);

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

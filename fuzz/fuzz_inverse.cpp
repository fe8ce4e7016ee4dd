// Inverse transform on arbitrary bytes: every string is a valid transform, so
// every form of the inverse (32-bit, 64-bit and unsigned 32-bit, one, two and
// three threads) must succeed, leave its work array all -1 (UINT32_MAX for
// the unsigned form), write nothing past its output and
// give the same bytes; those are a permutation of the input, and the forward
// transform must lead back to the input. The long modes of make_input reach
// the inverse's paths for large inputs: the sampled segments and their
// staged chunks, the threaded walk; the two-row walk is forced on every
// input from 1 Ki symbols.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bwts.h"
#include "fuzz/fuzz_input.h"
#include "inverse/inverse.h"
#include "inverse/tables.h"

namespace {

// One long input in this many at full length (see fuzz_input.h): a full
// one costs some 50 short ones.
constexpr uint64_t kLongEvery = 16;

// Runs one form of the inverse on y into a separate buffer; returns the
// output.
template <class I, class Call>
fuzz::bytes inverse_with(const fuzz::bytes &y, Call call) {
  fuzz::bytes x;
  std::vector<I> work;
  fuzz::run_guarded(call, y, x, work);
  const I want = y.size() >= 2 ? (I)-1 : (I)fuzz::kUntouched;
  for (I w : work) FUZZ_CHECK(w == want);
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Threads from 8 Ki rows, as in the tests: the real minimum shares only
  // inputs of megabytes.
  bwts::g_min_samples_per_thread = 16;
  const fuzz::bytes y = fuzz::make_input(data, size, kLongEvery);
  const int32_t n = static_cast<int32_t>(y.size());

  const fuzz::bytes x = inverse_with<int32_t>(y, bwts_inverse);
  FUZZ_CHECK(inverse_with<int64_t>(y, bwts_inverse64) == x);
  // One thread's two walks, each forced where the length would take the
  // other: the two-row walk pays only on long inputs, beyond most runs.
  for (const bwts::walk_choice walk : {bwts::walk_choice::one_row, bwts::walk_choice::two_rows}) {
    bwts::g_walk_choice = walk;
    FUZZ_CHECK(inverse_with<int32_t>(y, bwts_inverse) == x);
    FUZZ_CHECK(inverse_with<int64_t>(y, bwts_inverse64) == x);
  }
  bwts::g_walk_choice = bwts::walk_choice::by_cost;
  for (int32_t threads : {2, 3})
    FUZZ_CHECK(inverse_with<int32_t>(y, fuzz::with_threads<int32_t>(bwts_inverse_mt, threads)) == x);
  // The unsigned form, on one thread or, from the length where the walk is
  // shared, on two for odd lengths (starting threads is slow under the
  // sanitizers).
  const int32_t u32_threads = n >= 4096 && (n & 1) ? 2 : 1;
  FUZZ_CHECK(inverse_with<uint32_t>(y, fuzz::with_threads<uint32_t>(bwts_inverse_u32_mt,
                                                                    u32_threads)) == x);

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

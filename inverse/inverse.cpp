// Inverse transform: the cycles of the stable last-to-first mapping are the
// Lyndon words of the output; taken from their smallest row, they fill the
// output from its end.
#include <cstdint>

#include "bwts.h"
#include "inverse/inverse.h"

namespace bwts {

int32_t bwts_inverse_core(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n) {
  // starts[c] = rows before bucket c; starts[256] = n.
  int32_t starts[257];
  {
    int32_t count[256] = {0};
    for (int32_t i = 0; i < n; ++i) ++count[input[i]];
    int32_t sum = 0;
    for (int c = 0; c < 256; ++c) {
      starts[c] = sum;
      sum += count[c];
    }
    starts[256] = sum;
  }
  {
    int32_t next[256];
    for (int c = 0; c < 256; ++c) next[c] = starts[c];
    for (int32_t i = 0; i < n; ++i) work[i] = next[input[i]]++;
  }
  // From here on the input may be overwritten (output == input): the symbol
  // of row p is the bucket that holds LF(p), so no copy of the input is kept.
  int32_t a = n - 1, r = 0;
  while (a >= 0) {
    while (work[r] < 0) ++r;
    int32_t p = r;
    do {
      const int32_t q = work[p];
      output[a--] = bucket_of(starts, q);
      work[p] = -1;
      p = q;
    } while (work[p] >= 0);
    ++r;
  }
  return 0;
}

}  // namespace bwts

extern "C" int32_t bwts_inverse(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n) {
  if (!input || !output || !work || n < 0) return BWTS_ERROR_ARGUMENT;
  if (n == 0) return BWTS_OK;
  if (n == 1) {
    output[0] = input[0];
    return BWTS_OK;
  }
  return bwts::bwts_inverse_core(input, output, work, n);
}

#ifndef BWTS_INVERSE_INVERSE_H
#define BWTS_INVERSE_INVERSE_H

#include <cstdint>

namespace bwts {

// The symbol whose bucket holds row q: the largest c with starts[c] <= q.
// starts has 257 entries, starts[0] = 0 and starts[256] = n > q.
inline uint8_t bucket_of(const int32_t *starts, int32_t q) {
  int c = 0;
  for (int step = 128; step > 0; step >>= 1)
    if (starts[c + step] <= q) c += step;
  return static_cast<uint8_t>(c);
}

// Reconstruction for n >= 2 with arguments already checked; output may be
// input. Leaves every entry of work at -1.
int32_t bwts_inverse_core(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n);

}  // namespace bwts

#endif

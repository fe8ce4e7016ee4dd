// Lyndon factorisation by Duval's algorithm, with runs of equal Lyndon words
// kept together as one factor.
#include "bits/bits.h"
#include "lib/alloc.h"
#include "forward/forward.h"

namespace bwts {

template <class Idx>
uint8_t *lyndon_factorize(const uint8_t *T, Idx n) {
  uint8_t *bits = static_cast<uint8_t *>(mem_zalloc((size_t)bits_alloc_bytes(n)));
  if (!bits) return nullptr;
  Idx i = 0;  // start of the factor being built
  for (;;) {
    Idx b = i + 1;  // end of the candidate root w = T[i..b)
    Idx k = i, j = b, last = b;
    while (j < n) {
      if (T[j] == T[k]) {
        if (++k == b) {  // a complete copy of w ends at j
          k = i;
          last = j + 1;
        }
        ++j;
      } else if (T[k] < T[j]) {  // T[i..j] is a longer Lyndon word
        b = j + 1;
        k = i;
        j = b;
        last = b;
      } else {
        break;
      }
    }
    // Close every complete copy of w as one factor; the incomplete copy that
    // may follow is scanned again as the start of the next one.
    bit_assign(bits, i, 1);
    i = last;
    if (i >= n) break;
  }
  bit_assign(bits, n, 1);
  return bits;
}

template uint8_t *lyndon_factorize<int32_t>(const uint8_t *, int32_t);
template uint8_t *lyndon_factorize<int64_t>(const uint8_t *, int64_t);

}  // namespace bwts

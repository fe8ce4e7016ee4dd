// Cyclic S/L classification of one sorting level, factor by factor.
#include "bits/bits.h"
#include "forward/forward.h"

namespace bwts {

template <class Sym, class Idx>
void bwts_classify(const Sym *T, Idx n, const uint8_t *factor_bits,
                   uint8_t *stype_bits, uint8_t *uniform_bits) {
  Idx i = 0;
  while (i < n) {
    const Idx e = bit_next(factor_bits, i);
    if (e == i + 1) {  // one position: S-type and uniform
      bit_assign(stype_bits, i, 1);
      bit_assign(uniform_bits, i, 1);
      i = e;
      continue;
    }
    // Right to left; the last position is L-type (its bit stays clear).
    // Type bits gather in a word and are stored a word at a time.
    int t = 0;
    Sym c = T[e - 1];
    Idx inner_lms = 0;
    uint64_t word = 0;
    for (Idx j = e - 2; j > i; --j) {
      const Sym x = T[j];
      const int tj = x < c ? 1 : (x > c ? 0 : t);
      word |= (uint64_t)tj << (j & 63);
      if ((j & 63) == 0) {
        if (word) bit_or_word(stype_bits, j >> 6, word);
        word = 0;
      }
      inner_lms += (tj == 0 && t == 1);
      t = tj;
      c = x;
    }
    if (word) bit_or_word(stype_bits, (i + 1) >> 6, word);
    {
      // The start: its own type decides uniformity, its bit is set below.
      const Sym x = T[i];
      const int ti = x < c ? 1 : (x > c ? 0 : t);
      inner_lms += (ti == 0 && t == 1);
      t = ti;
    }
    bit_assign(stype_bits, i, 1);  // a factor start is stored S-type
    // All L means the symbols never increase: one symbol repeated.
    if (inner_lms == 0 && t == 0) bit_assign(uniform_bits, i, 1);
    i = e;
  }
  bit_assign(uniform_bits, n, 1);
}

template void bwts_classify<uint8_t, int32_t>(const uint8_t *, int32_t, const uint8_t *,
                                              uint8_t *, uint8_t *);
template void bwts_classify<int32_t, int32_t>(const int32_t *, int32_t, const uint8_t *,
                                              uint8_t *, uint8_t *);
template void bwts_classify<uint8_t, int64_t>(const uint8_t *, int64_t, const uint8_t *,
                                              uint8_t *, uint8_t *);
template void bwts_classify<int64_t, int64_t>(const int64_t *, int64_t, const uint8_t *,
                                              uint8_t *, uint8_t *);

}  // namespace bwts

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

// Type of position j, neither the start nor the end of its factor, from the
// first symbol after it that differs; the last position of a factor is L.
template <class Sym, class Idx>
static int type_looking_right(const Sym *T, const uint8_t *factor_bits, Idx j) {
  for (;; ++j) {
    if (bit_get(factor_bits, j + 1)) return 0;
    if (T[j] != T[j + 1]) return T[j] < T[j + 1];
  }
}

template <class Sym, class Idx>
void bwts_classify_range(const Sym *T, Idx n, const uint8_t *factor_bits,
                         uint8_t *stype_bits, uint8_t *uniform_bits, Idx a, Idx b) {
  if (a >= b) return;
  Idx e = bit_next(factor_bits, b - 1);  // end of the factor holding j
  int t = (e > b && b < n) ? type_looking_right(T, factor_bits, b) : 0;  // type of j + 1
  for (Idx w = (b - 1) >> 6; w >= (a >> 6); --w) {
    const uint64_t starts = bit_word(factor_bits, w);
    uint64_t word = 0;
    const Idx lo = w << 6;
    for (Idx j = (b - 1 < lo + 63 ? b - 1 : lo + 63); j >= lo; --j) {
      int tj;
      if (j + 1 == e) {
        tj = 0;  // the last position of a factor
      } else {
        const Sym x = T[j], c = T[j + 1];
        tj = x < c ? 1 : (x > c ? 0 : t);
      }
      if ((starts >> (j & 63)) & 1) {
        // A start is stored S-type. A factor is a power of one Lyndon word,
        // whose first symbol is below its last unless it has one symbol:
        // equal ends mean one symbol repeated.
        tj = 1;
        if (T[j] == T[e - 1]) bit_assign(uniform_bits, j, 1);
        e = j;
      }
      word |= (uint64_t)tj << (j & 63);
      t = tj;
    }
    if (word) bit_or_word(stype_bits, w, word);
  }
}

template void bwts_classify<uint8_t, int32_t>(const uint8_t *, int32_t, const uint8_t *,
                                              uint8_t *, uint8_t *);
template void bwts_classify<int32_t, int32_t>(const int32_t *, int32_t, const uint8_t *,
                                              uint8_t *, uint8_t *);
template void bwts_classify<uint8_t, int64_t>(const uint8_t *, int64_t, const uint8_t *,
                                              uint8_t *, uint8_t *);
template void bwts_classify<int64_t, int64_t>(const int64_t *, int64_t, const uint8_t *,
                                              uint8_t *, uint8_t *);

#define BWTS_CLASSIFY_RANGE(Sym, Idx)                                                        \
  template void bwts_classify_range<Sym, Idx>(const Sym *, Idx, const uint8_t *, uint8_t *, \
                                              uint8_t *, Idx, Idx);
BWTS_CLASSIFY_RANGE(uint8_t, int32_t)
BWTS_CLASSIFY_RANGE(int32_t, int32_t)
BWTS_CLASSIFY_RANGE(uint8_t, int64_t)
BWTS_CLASSIFY_RANGE(int64_t, int64_t)
#undef BWTS_CLASSIFY_RANGE

}  // namespace bwts

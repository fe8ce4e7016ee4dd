// The _ex entry points under one name per operation, chosen by the type of
// the work array, for C++ callers (the program, the tests) that run one body
// over every width. Each width's lengths are length_t<W>.
#ifndef BWTS_API_BY_WIDTH_H
#define BWTS_API_BY_WIDTH_H

#include <cstdint>
#include <type_traits>

#include "bwts.h"

namespace bwts {
namespace by_width {

// int32_t work arrays take int32_t lengths; the others int64_t.
template <class W>
using length_t = typename std::conditional<std::is_same<W, int32_t>::value, int32_t, int64_t>::type;

// The four operations of one width: W the work array's entries, and the
// width's part of the names ("", _u32 or 64).
#define BWTS_BY_WIDTH(W, width)                                                               \
  inline int32_t forward(const uint8_t *T, uint8_t *U, W *SA, length_t<W> n,                 \
                         const bwts_params *p = nullptr) {                                   \
    return bwts_forward##width##_ex(T, U, SA, n, p);                                        \
  }                                                                                         \
  inline int32_t inverse(const uint8_t *in, uint8_t *out, W *work, length_t<W> n,            \
                         const bwts_params *p = nullptr) {                                   \
    return bwts_inverse##width##_ex(in, out, work, n, p);                                   \
  }                                                                                         \
  inline int32_t collection_forward(const uint8_t *T, const length_t<W> *lengths,            \
                                    length_t<W> count, uint8_t *U, length_t<W> *rows, W *SA, \
                                    const bwts_params *p = nullptr) {                        \
    return bwts_collection_forward##width##_ex(T, lengths, count, U, rows, SA, p);          \
  }                                                                                         \
  inline int32_t collection_inverse(const uint8_t *in, const length_t<W> *lengths,           \
                                    const length_t<W> *rows, length_t<W> count,              \
                                    uint8_t *out, W *work, const bwts_params *p = nullptr) { \
    return bwts_collection_inverse##width##_ex(in, lengths, rows, count, out, work, p);     \
  }

BWTS_BY_WIDTH(int32_t, )
BWTS_BY_WIDTH(uint32_t, _u32)
BWTS_BY_WIDTH(int64_t, 64)
#undef BWTS_BY_WIDTH

}  // namespace by_width
}  // namespace bwts

#endif

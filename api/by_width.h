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

inline int32_t forward(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                       const bwts_params *p = nullptr) {
  return bwts_forward_ex(T, U, SA, n, p);
}
inline int32_t forward(const uint8_t *T, uint8_t *U, uint32_t *SA, int64_t n,
                       const bwts_params *p = nullptr) {
  return bwts_forward_u32_ex(T, U, SA, n, p);
}
inline int32_t forward(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n,
                       const bwts_params *p = nullptr) {
  return bwts_forward64_ex(T, U, SA, n, p);
}

inline int32_t inverse(const uint8_t *in, uint8_t *out, int32_t *work, int32_t n,
                       const bwts_params *p = nullptr) {
  return bwts_inverse_ex(in, out, work, n, p);
}
inline int32_t inverse(const uint8_t *in, uint8_t *out, uint32_t *work, int64_t n,
                       const bwts_params *p = nullptr) {
  return bwts_inverse_u32_ex(in, out, work, n, p);
}
inline int32_t inverse(const uint8_t *in, uint8_t *out, int64_t *work, int64_t n,
                       const bwts_params *p = nullptr) {
  return bwts_inverse64_ex(in, out, work, n, p);
}

inline int32_t collection_forward(const uint8_t *T, const int32_t *lengths, int32_t count,
                                  uint8_t *U, int32_t *rows, int32_t *SA,
                                  const bwts_params *p = nullptr) {
  return bwts_collection_forward_ex(T, lengths, count, U, rows, SA, p);
}
inline int32_t collection_forward(const uint8_t *T, const int64_t *lengths, int64_t count,
                                  uint8_t *U, int64_t *rows, uint32_t *SA,
                                  const bwts_params *p = nullptr) {
  return bwts_collection_forward_u32_ex(T, lengths, count, U, rows, SA, p);
}
inline int32_t collection_forward(const uint8_t *T, const int64_t *lengths, int64_t count,
                                  uint8_t *U, int64_t *rows, int64_t *SA,
                                  const bwts_params *p = nullptr) {
  return bwts_collection_forward64_ex(T, lengths, count, U, rows, SA, p);
}

inline int32_t collection_inverse(const uint8_t *in, const int32_t *lengths, const int32_t *rows,
                                  int32_t count, uint8_t *out, int32_t *work,
                                  const bwts_params *p = nullptr) {
  return bwts_collection_inverse_ex(in, lengths, rows, count, out, work, p);
}
inline int32_t collection_inverse(const uint8_t *in, const int64_t *lengths, const int64_t *rows,
                                  int64_t count, uint8_t *out, uint32_t *work,
                                  const bwts_params *p = nullptr) {
  return bwts_collection_inverse_u32_ex(in, lengths, rows, count, out, work, p);
}
inline int32_t collection_inverse(const uint8_t *in, const int64_t *lengths, const int64_t *rows,
                                  int64_t count, uint8_t *out, int64_t *work,
                                  const bwts_params *p = nullptr) {
  return bwts_collection_inverse64_ex(in, lengths, rows, count, out, work, p);
}

}  // namespace by_width
}  // namespace bwts

#endif

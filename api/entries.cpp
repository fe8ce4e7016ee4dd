// The _ex entry points: one per operation and width, each a line over the
// operation's template, which checks the arguments and runs the transform
// under the call's settings.
#include <cstring>
#include <type_traits>

#include "api/call.h"
#include "bwts.h"
#include "forward/forward.h"
#include "inverse/inverse.h"

namespace bwts {

namespace {

// Fields of the first struct with a size; later versions take it as their
// smallest and add fields after it. Struct sizes past this are a mistake:
// no version will need them.
constexpr size_t kParamsFirst = sizeof(bwts_params);
constexpr size_t kParamsMost = 1024;

}  // namespace

bool read_params(const bwts_params *params, call_settings *s) {
  bwts_params p = BWTS_PARAMS_INIT;
  if (params) {
    const size_t size = params->size;
    if (size < kParamsFirst || size > kParamsMost) return false;
    // Fields of a later version that this one does not know must be left at
    // their defaults (zero): it could not do what they ask.
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(params);
    for (size_t i = sizeof(bwts_params); i < size; ++i)
      if (bytes[i] != 0) return false;
    std::memcpy(&p, params, sizeof p);
  }
  if (p.threads < 0) return false;
  *s = {p.threads, p.progress, p.user};
  return true;
}

namespace {

template <class I, class W>
int32_t forward_call(const uint8_t *T, uint8_t *U, W *SA, I n, const bwts_params *params) {
  call_settings s;
  if (!read_params(params, &s) || !buffers_fit(T, U, SA, n)) return BWTS_ERROR_ARGUMENT;
  const progress_scope scope(s);
  return scope.status(forward_transform(T, U, SA, n, s.threads));
}

template <class I, class W>
int32_t inverse_call(const uint8_t *input, uint8_t *output, W *work, I n,
                     const bwts_params *params) {
  call_settings s;
  if (!read_params(params, &s) || !buffers_fit(input, output, work, n))
    return BWTS_ERROR_ARGUMENT;
  const progress_scope scope(s);
  if (n >= 2) progress_note(BWTS_PHASE_INVERSE, n);
  if (progress_cancelled()) return BWTS_ERROR_CANCELLED;
  inverse_transform(input, output, work, n, s.threads);
  return scope.status(BWTS_OK);
}

template <class I, class W>
int32_t collection_forward_call(const uint8_t *T, const I *lengths, I count, uint8_t *U, I *rows,
                                W *SA, const bwts_params *params) {
  call_settings s;
  I n = 0;
  if (!read_params(params, &s) || !strings_fit<I, W>(lengths, rows, count, &n) ||
      !buffers_fit(T, U, SA, n))
    return BWTS_ERROR_ARGUMENT;
  // Unsigned work entries keep string numbers apart from positions by
  // value: both fit only while the count and the bytes stay below 2^32.
  if (!std::is_signed<W>::value && (int64_t)count > most_bytes<W>() - (int64_t)n)
    return BWTS_ERROR_ARGUMENT;
  const progress_scope scope(s);
  return scope.status(collection_forward(T, lengths, count, n, U, rows, SA, s.threads));
}

template <class I, class W>
int32_t collection_inverse_call(const uint8_t *input, const I *lengths, const I *rows, I count,
                                uint8_t *output, W *work, const bwts_params *params) {
  call_settings s;
  I n = 0;
  if (!read_params(params, &s) || !strings_fit<I, W>(lengths, rows, count, &n) ||
      !buffers_fit(input, output, work, n))
    return BWTS_ERROR_ARGUMENT;
  // Any row a string starts from gives some string of its length; only rows
  // outside the transform are refused.
  for (I i = 0; i < count; ++i)
    if (lengths[i] > 0 && (rows[i] < 0 || rows[i] >= n)) return BWTS_ERROR_ARGUMENT;
  const progress_scope scope(s);
  if (n >= 2) progress_note(BWTS_PHASE_INVERSE, n);
  if (progress_cancelled()) return BWTS_ERROR_CANCELLED;
  collection_inverse(input, lengths, rows, count, n, output, work, s.threads);
  return scope.status(BWTS_OK);
}

}  // namespace
}  // namespace bwts

using bwts::collection_forward_call;
using bwts::collection_inverse_call;
using bwts::forward_call;
using bwts::inverse_call;

// The four operations of one width: W the work array's entries, I the
// lengths, and the width's part of the names ("", _u32 or 64).
#define BWTS_EX_FORMS(W, I, width)                                                            \
  int32_t bwts_forward##width##_ex(const uint8_t *T, uint8_t *U, W *SA, I n,                 \
                                   const bwts_params *params) {                              \
    return forward_call(T, U, SA, n, params);                                               \
  }                                                                                         \
  int32_t bwts_inverse##width##_ex(const uint8_t *input, uint8_t *output, W *work, I n,      \
                                   const bwts_params *params) {                              \
    return inverse_call(input, output, work, n, params);                                    \
  }                                                                                         \
  int32_t bwts_collection_forward##width##_ex(const uint8_t *T, const I *lengths, I count,   \
                                              uint8_t *U, I *rows, W *SA,                    \
                                              const bwts_params *params) {                   \
    return collection_forward_call(T, lengths, count, U, rows, SA, params);                 \
  }                                                                                         \
  int32_t bwts_collection_inverse##width##_ex(const uint8_t *input, const I *lengths,        \
                                              const I *rows, I count, uint8_t *output,       \
                                              W *work, const bwts_params *params) {          \
    return collection_inverse_call(input, lengths, rows, count, output, work, params);      \
  }

extern "C" {

BWTS_EX_FORMS(int32_t, int32_t, )
BWTS_EX_FORMS(uint32_t, int64_t, _u32)
BWTS_EX_FORMS(int64_t, int64_t, 64)

const char *bwts_version(void) { return BWTS_VERSION_STRING; }

}  // extern "C"

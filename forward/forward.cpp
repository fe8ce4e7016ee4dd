// Forward entry: factorise, sort the rotations, emit the byte preceding each
// rotation within its factor into a same, overlapping or disjoint buffer.
#include <cstdint>

#include "bits/bits.h"
#include "bwts.h"
#include "lib/alloc.h"
#include "forward/forward.h"
#include "lib/parts.h"
#include "lib/progress.h"
#include "lib/threads.h"

namespace bwts {
namespace {

// U and SA never overlap (the caller's contract), which the compiler must be
// told to turn these loops into vector code.
template <class Idx, class Word>
void swap_out_bytes(uint8_t *__restrict U, Word *__restrict SA, Idx len) {
  for (Idx h = 0; h < len; ++h) {
    const uint8_t x = U[h];
    U[h] = static_cast<uint8_t>(SA[h]);
    SA[h] = x;
  }
}

template <class Idx, class Word>
void copy_out_bytes(uint8_t *__restrict U, const Word *__restrict SA, Idx len) {
  for (Idx h = 0; h < len; ++h) U[h] = static_cast<uint8_t>(SA[h]);
}

}  // namespace

// Threads from 8 Mi positions, 4 Mi each, as for the inverse. On the shared
// two-core machine of BENCHMARKS.md, two threads against one ran 1.4-2.9x as
// long at 1-4 Mi positions and 1.2-1.4x at 8-16 Mi under load 4 (0.8-0.9x from
// 8 Mi on a quieter morning): below 4 Mi a part never paid.
int64_t g_min_forward_per_thread = int64_t{1} << 22;

// Every width shares this body; the entry points differ only in the type of
// SA's entries (Word: Idx, or uint32_t with 64-bit arithmetic) and of n.
// The arguments were checked by the entry point.
template <class Idx, class Word>
int32_t forward_transform(const uint8_t *T, uint8_t *U, Word *SA, Idx n, int32_t threads) {
  threads = thread_count(threads);
  if (n <= 1) {
    if (n == 1) U[0] = T[0];
    return BWTS_OK;
  }
  progress_note(BWTS_PHASE_FACTOR, n);
  if (progress_cancelled()) return BWTS_ERROR_CANCELLED;
  uint8_t *factor_bits = lyndon_factorize(T, n);
  if (!factor_bits) return BWTS_ERROR_MEMORY;

  // The last pass of the sort emits each row's byte - the symbol before its
  // rotation, within its factor - as soon as the row is final. With disjoint
  // buffers it goes straight to U; otherwise T must stay readable until the
  // sort ends, so the bytes are parked in SA and copied out afterwards.
  const bool disjoint = !buffers_overlap(T, U, (uint64_t)n);
  if (bwts_sort_core<uint8_t, Idx, Word>(T, SA, factor_bits, 0, n, 256,
                                   disjoint ? emit_mode::to_output : emit_mode::to_work,
                                   U, threads) != 0) {
    mem_free(factor_bits);
    return BWTS_ERROR_MEMORY;  // or cancelled: the entry point tells them apart
  }
  progress_note(BWTS_PHASE_EMIT, n);
  if (progress_cancelled()) {
    mem_free(factor_bits);
    return BWTS_ERROR_CANCELLED;
  }
  // Copies of the parked output, on several threads: h's bytes and slots are
  // its own, so any split gives the same result.
  const int parts = sweep_threads(n, threads);
  if (T == U) {
    // In place: SA takes the input bytes as the output replaces them.
    for_parts(n, parts, [&](Idx lo, Idx hi) { swap_out_bytes(U + lo, SA + lo, hi - lo); }, Idx{64});
  } else if (!disjoint) {
    // U may overlap T at another address: a part must not write bytes that
    // another part still reads, and here nothing reads T any more.
    for_parts(n, parts, [&](Idx lo, Idx hi) { copy_out_bytes(U + lo, SA + lo, hi - lo); }, Idx{64});
  }
  mem_free(factor_bits);
  return BWTS_OK;
}

template int32_t forward_transform(const uint8_t *, uint8_t *, int32_t *, int32_t, int32_t);
template int32_t forward_transform(const uint8_t *, uint8_t *, int64_t *, int64_t, int32_t);
template int32_t forward_transform(const uint8_t *, uint8_t *, uint32_t *, int64_t, int32_t);

}  // namespace bwts

// Induced sorting of rotations: an L-scan that also inserts uniform factors at
// the head of their bucket, then an S-scan.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "bits/bits.h"
#include "forward/forward.h"
#include "lib/alloc.h"
#include "lib/threads.h"

namespace bwts {

namespace {

constexpr int32_t kAhead = 64;

// Factor starts are usually few, and testing one bit per entry in the
// n/8-byte factor vector costs a cache miss per entry. A coarse map - one bit
// per block of positions, 4 KiB at most, set where the block holds a factor
// start - answers most tests from the first-level cache; the fine bit is
// read only inside marked blocks.
class factor_starts {
 public:
  template <class Idx>
  factor_starts(const uint8_t *factor_bits, Idx n) : bits_(factor_bits), shift_(12) {
    while (((int64_t)n >> shift_) >= kCoarseBits) ++shift_;
    for (uint64_t &w : coarse_) w = 0;
    // Blocks are whole multiples of 64 positions: a non-zero word of the
    // fine vector marks the block it lies in.
    const int64_t words = ((int64_t)n >> 6) + 1;
    for (int64_t w = 0; w < words; ++w)
      if (bit_word(factor_bits, w)) mark(w << 6);
  }
  template <class Idx>
  bool operator()(Idx p) const {
    const uint64_t b = (uint64_t)p >> shift_;
    return ((coarse_[b >> 6] >> (b & 63)) & 1) && bit_get(bits_, p);
  }

 private:
  static constexpr int32_t kCoarseBits = 1 << 15;
  void mark(int64_t p) {
    const uint64_t b = (uint64_t)p >> shift_;
    coarse_[b >> 6] |= (uint64_t)1 << (b & 63);
  }
  const uint8_t *bits_;
  int shift_;
  uint64_t coarse_[kCoarseBits / 64];
};

// Brings in what the scan will read for entry j: the symbols at j-1 and j.
template <class Sym, class Idx>
inline void prefetch_around(const Sym *T, Idx j) {
  if (j > 0) __builtin_prefetch(T + j - 1);
}

// For names, the bucket pointer of the neighbour's symbol is a miss of its
// own (the table has as many entries as names): once the symbol has arrived,
// fetch its pointer too. Bytes have a table of 1 KiB, always cached.
template <class Sym, class Idx>
inline void prefetch_bucket(const Sym *T, const Idx *B, Idx j) {
  if (sizeof(Sym) > 1 && j > 0) __builtin_prefetch(B + T[j - 1]);
}

// What a scan reads for the entry j of one slot, gathered ahead of it by a
// helper thread: the symbols before and at j, and whether j and j-1 start
// factors. The scan itself then reads the slots and this record in order and
// keeps only the bucket updates, which must follow one another.
template <class Sym, class Idx>
struct gathered {
  Idx j;     // the entry seen; the record is used only if the slot still holds it
  Idx p;     // L-scan: the position to induce, or -1
  Sym a, b;  // symbols at j-1 (or what a factor start emits) and at j
  uint8_t flags;
};
constexpr uint8_t kJStart = 1, kPStart = 2, kJUniform = 4;

// Entries per chunk, the unit that the helper gathers and the scan claims,
// and how many chunks the helper may run ahead of the scan.
constexpr int64_t kBlock = 1 << 10;
constexpr int64_t kRing = 64;
// Shortest level worth a helper thread.
constexpr int64_t kPipelineMin = 1 << 17;

// Hand-over between the scan and the helper that gathers chunks ahead of it.
// A ring slot holds 4 * chunk + state for the last chunk that claimed it.
// The scan never waits for a chunk the helper has not claimed: it takes such
// a chunk itself, so a helper that never starts or falls behind costs only
// time.
enum : int64_t { kClaimed = 1, kGathered = 2, kByScan = 3 };
struct pipeline {
  std::atomic<int64_t> scanning{0};  // chunk the scan is at; past the end: done
  std::atomic<int64_t> slot[kRing];
  pipeline() {
    for (auto &s : slot) s.store(-4);  // chunk -1, so no chunk yet
  }
};

// Slots are read by the helper while the scan writes: every access to SA
// that may meet the other thread is atomic (plain moves on common machines).
template <class Idx>
inline Idx load_slot(const Idx *SA, Idx i) {
  return __atomic_load_n(SA + i, __ATOMIC_RELAXED);
}
template <class Idx>
inline void store_slot(Idx *SA, Idx i, Idx v) {
  __atomic_store_n(SA + i, v, __ATOMIC_RELAXED);
}

// The helper: claims and gathers chunks 1, 2, ... (in the scan's order) with
// gather(chunk, records), each into its ring slot's record array, staying
// ahead of the scan but at most kRing - 1 chunks.
template <class Gather>
void run_helper(pipeline &pl, int64_t chunks, size_t stride, void *ring, Gather gather) {
  int64_t c = 1;
  for (;;) {
    const int64_t at = pl.scanning.load();
    if (at >= chunks) return;
    if (c <= at) c = at + 1;
    if (c >= chunks) return;
    if (c >= at + kRing) {  // the ring is full
      sched_yield();
      continue;
    }
    std::atomic<int64_t> &s = pl.slot[c % kRing];
    int64_t v = s.load();
    if (v >> 2 < c && s.compare_exchange_strong(v, 4 * c + kClaimed)) {
      gather(c, static_cast<char *>(ring) + (size_t)(c % kRing) * stride);
      s.store(4 * c + kGathered);
    }
    ++c;
  }
}

// Whether chunk c was gathered by the helper; claims it for the scan if the
// helper has not, and waits for it if the helper is in the middle of it.
inline bool chunk_gathered(pipeline &pl, int64_t c) {
  pl.scanning.store(c);
  std::atomic<int64_t> &s = pl.slot[c % kRing];
  for (int spins = 0;; ++spins) {
    int64_t v = s.load();
    if (v >> 2 < c) {
      if (s.compare_exchange_strong(v, 4 * c + kByScan)) return false;
      continue;
    }
    if ((v & 3) == kGathered) return true;
    if (spins > 64) sched_yield();
  }
}

}  // namespace

// L-scan: from the seeds (and the uniform factors, inserted as their bucket
// heads are reached), places every L-type position.
template <class Sym, class Idx>
void scan_left_to_right(const Sym *T, Idx *SA, Idx *C, Idx *B,
                        const uint8_t *factor_bits, const uint8_t *uniform_bits, Idx n,
                        Idx k) {
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 0);

  // Uniform factors hold no seed; each is inserted when the scan reaches the
  // head of its bucket. Walking them leftwards visits their symbols upwards.
  const factor_starts is_start(factor_bits, n);
  Idx next_uniform = bit_prev(uniform_bits, n);
  for (Idx i = 0; i < n; ++i) {
    // The scan is bound by cache misses on the entries' neighbourhoods:
    // fetch them a few dozen slots ahead.
    // Guards written as i < n - d: i + d would overflow for n near 2^31.
    if (i < n - 2 * kAhead) prefetch_around(T, SA[i + 2 * kAhead]);
    if (i < n - kAhead) prefetch_bucket(T, B, SA[i + kAhead]);
    while (next_uniform >= 0 && B[T[next_uniform]] == i) {
      const Idx q = bit_next(factor_bits, next_uniform) - 1;
      SA[B[T[q]]++] = q;
      next_uniform = bit_prev(uniform_bits, next_uniform);
    }
    const Idx j = SA[i];
    if (j < 0) continue;
    if (is_start(j)) {
      // The last position of a longer factor is L-type; a factor of one
      // position is its own predecessor, S-type.
      const Idx p = bit_next(factor_bits, j) - 1;
      if (p != j) SA[B[T[p]]++] = p;
    } else {
      // Every entry the L-scan meets is L-type or LMS, so its left neighbour
      // is L-type exactly when its symbol is not smaller, unless that
      // neighbour starts a factor (always S-type). This spares a lookup of
      // the type bits for every entry.
      const Idx p = j - 1;
      const Sym a = T[p];
      if (a >= T[j] && !is_start(p)) SA[B[a]++] = p;
    }
  }

}

// S-scan: places every S-type position. With Emit, also writes the output
// byte of each slot - the symbol before its rotation - once the slot is
// final: into U (to_output) or over the slot itself (to_work).
template <class Sym, class Idx, emit_mode Emit>
void scan_right_to_left(const Sym *T, Idx *SA, Idx *C, Idx *B,
                        const uint8_t *factor_bits, const uint8_t *uniform_bits, Idx n,
                        Idx k, uint8_t *U) {
  constexpr bool kEmit = Emit == emit_mode::to_output || Emit == emit_mode::to_work;
  constexpr bool kMark = Emit == emit_mode::mark_lms;
  constexpr Idx kFlag = std::numeric_limits<Idx>::min();
  auto emit = [&](Idx slot, Sym symbol) {
    if (Emit == emit_mode::to_output) U[slot] = static_cast<uint8_t>(symbol);
    if (Emit == emit_mode::to_work) SA[slot] = static_cast<Idx>(symbol);
  };
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 1);
  const factor_starts is_start(factor_bits, n);
  for (Idx i = n - 1; i >= 0; --i) {
    if (i >= 2 * kAhead) prefetch_around(T, SA[i - 2 * kAhead]);
    if (i >= kAhead) prefetch_bucket(T, B, SA[i - kAhead]);
    const Idx j = SA[i];
    if (j < 0) continue;
    if (is_start(j)) {
      if (kEmit) emit(i, T[bit_next(factor_bits, j) - 1]);
      if (kMark && !bit_get(uniform_bits, j)) SA[i] = j | kFlag;
      continue;
    }
    // Left neighbour p is S-type when its symbol is smaller, or equal and
    // either j is S-type or p starts a factor. In its bucket, j is S-type
    // exactly when it stands at or above the bucket's tail pointer: every
    // S-type slot above the scan has been filled already.
    const Idx p = j - 1;
    const Sym a = T[p], b = T[j];
    if (kEmit) emit(i, a);
    const bool j_is_s = i >= B[b];
    if (a < b || (a == b && (j_is_s || is_start(p)))) {
      const Idx t = --B[a];
      SA[t] = p;
      // The start of a uniform factor lands just above its induced run, in
      // a slot the scan has passed: emit it now.
      if (kEmit && t > i)
        emit(t, T[bit_get(factor_bits, p) ? bit_next(factor_bits, p) - 1 : p - 1]);
    } else if (kMark && j_is_s) {
      SA[i] = j | kFlag;  // S-type after an L-type neighbour
    }
  }
}

// Both scans on two threads: a helper gathers each block's records ahead of
// the scan, which then places the block's entries in order, as one thread
// would. Entries that land in a block after it was gathered, and blocks the
// helper did not reach, are done from the text as before. Returns false,
// having done nothing, when the input is short or the records' memory cannot
// be had.
template <class Sym, class Idx, emit_mode Emit>
bool induce_pipelined(const Sym *T, Idx *SA, Idx *C, Idx *B, const uint8_t *factor_bits,
                      const uint8_t *uniform_bits, Idx n, Idx k, uint8_t *U, int threads) {
  if (threads < 2 || (int64_t)n < kPipelineMin) return false;
  using rec = gathered<Sym, Idx>;
  const size_t stride = sizeof(rec) * (size_t)kBlock;
  void *ring = mem_alloc(stride * kRing);
  if (!ring) return false;
  const rec *records = static_cast<const rec *>(ring);
  const factor_starts is_start(factor_bits, n);
  const int64_t blocks = ((int64_t)n + kBlock - 1) / kBlock;

  // ---- L-scan, blocks from the left.
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 0);
  {
    pipeline pl;
    auto gather = [&](int64_t blk, void *out) {
      rec *g = static_cast<rec *>(out);
      const Idx lo = (Idx)(blk * kBlock), hi = (Idx)std::min<int64_t>(n, lo + kBlock);
      for (Idx i = lo; i < hi; ++i) {
        if (i < hi - kAhead) {
          const Idx w = load_slot(SA, i + kAhead);
          if (w > 0) __builtin_prefetch(T + w - 1);
        }
        const Idx j = load_slot(SA, i);
        rec &r = g[i - lo];
        r.j = j;
        r.p = -1;
        if (j < 0) continue;
        if (is_start(j)) {
          const Idx p = bit_next(factor_bits, j) - 1;
          if (p != j) {
            r.p = p;
            r.a = T[p];
          }
        } else {
          const Idx p = j - 1;
          const Sym a = T[p];
          if (a >= T[j] && !is_start(p)) {
            r.p = p;
            r.a = a;
          }
        }
      }
    };
    run_tasks(2, [&](int task) {
      if (task == 1) {
        run_helper(pl, blocks, stride, ring, gather);
        return;
      }
      Idx next_uniform = bit_prev(uniform_bits, n);
      for (int64_t blk = 0; blk < blocks; ++blk) {
        const bool ok = chunk_gathered(pl, blk);
        const rec *g = records + (size_t)(blk % kRing) * kBlock;
        const Idx lo = (Idx)(blk * kBlock), hi = (Idx)std::min<int64_t>(n, lo + kBlock);
        for (Idx i = lo; i < hi; ++i) {
          if (!ok) {
            if (i < n - 2 * kAhead) prefetch_around(T, SA[i + 2 * kAhead]);
            if (i < n - kAhead) prefetch_bucket(T, B, SA[i + kAhead]);
          }
          while (next_uniform >= 0 && B[T[next_uniform]] == i) {
            const Idx q = bit_next(factor_bits, next_uniform) - 1;
            store_slot(SA, B[T[q]]++, q);
            next_uniform = bit_prev(uniform_bits, next_uniform);
          }
          const Idx j = SA[i];
          if (j < 0) continue;
          if (ok && g[i - lo].j == j) {
            const rec &r = g[i - lo];
            if (r.p >= 0) store_slot(SA, B[r.a]++, r.p);
          } else if (is_start(j)) {
            const Idx p = bit_next(factor_bits, j) - 1;
            if (p != j) store_slot(SA, B[T[p]]++, p);
          } else {
            const Idx p = j - 1;
            const Sym a = T[p];
            if (a >= T[j] && !is_start(p)) store_slot(SA, B[a]++, p);
          }
        }
      }
      pl.scanning.store(blocks);
    });
  }

  // ---- S-scan, blocks from the right.
  constexpr bool kEmit = Emit == emit_mode::to_output || Emit == emit_mode::to_work;
  constexpr bool kMark = Emit == emit_mode::mark_lms;
  constexpr Idx kFlag = std::numeric_limits<Idx>::min();
  auto emit = [&](Idx slot, Sym symbol) {
    if (Emit == emit_mode::to_output) U[slot] = static_cast<uint8_t>(symbol);
    if (Emit == emit_mode::to_work) store_slot(SA, slot, static_cast<Idx>(symbol));
  };
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 1);
  {
    pipeline pl;
    auto bounds = [&](int64_t blk, Idx *lo, Idx *hi) {
      *hi = (Idx)((int64_t)n - blk * kBlock);
      *lo = (Idx)std::max<int64_t>(0, (int64_t)*hi - kBlock);
    };
    auto gather = [&](int64_t blk, void *out) {
      rec *g = static_cast<rec *>(out);
      Idx lo, hi;
      bounds(blk, &lo, &hi);
      for (Idx i = hi - 1; i >= lo; --i) {
        if (i >= lo + kAhead) {
          const Idx w = load_slot(SA, i - kAhead);
          if (w > 0) __builtin_prefetch(T + w - 1);
        }
        const Idx j = load_slot(SA, i);
        rec &r = g[i - lo];
        r.j = j;
        if (j < 0) continue;
        if (is_start(j)) {
          r.flags = kJStart | (bit_get(uniform_bits, j) ? kJUniform : 0);
          r.a = T[bit_next(factor_bits, j) - 1];
        } else {
          r.a = T[j - 1];
          r.b = T[j];
          r.flags = is_start(j - 1) ? kPStart : 0;
        }
      }
    };
    run_tasks(2, [&](int task) {
      if (task == 1) {
        run_helper(pl, blocks, stride, ring, gather);
        return;
      }
      for (int64_t blk = 0; blk < blocks; ++blk) {
        const bool ok = chunk_gathered(pl, blk);
        const rec *g = records + (size_t)(blk % kRing) * kBlock;
        Idx lo, hi;
        bounds(blk, &lo, &hi);
        for (Idx i = hi - 1; i >= lo; --i) {
          if (!ok) {
            if (i >= 2 * kAhead) prefetch_around(T, SA[i - 2 * kAhead]);
            if (i >= kAhead) prefetch_bucket(T, B, SA[i - kAhead]);
          }
          const Idx j = SA[i];
          if (j < 0) continue;
          Sym a, b;
          bool j_start, p_start;
          if (ok && g[i - lo].j == j) {
            const rec &r = g[i - lo];
            j_start = r.flags & kJStart;
            if (j_start) {
              if (kEmit) emit(i, r.a);
              if (kMark && !(r.flags & kJUniform)) store_slot(SA, i, j | kFlag);
              continue;
            }
            a = r.a;
            b = r.b;
            p_start = r.flags & kPStart;
          } else {
            if (is_start(j)) {
              if (kEmit) emit(i, T[bit_next(factor_bits, j) - 1]);
              if (kMark && !bit_get(uniform_bits, j)) store_slot(SA, i, j | kFlag);
              continue;
            }
            a = T[j - 1];
            b = T[j];
            p_start = a == b && is_start(j - 1);
          }
          const Idx p = j - 1;
          if (kEmit) emit(i, a);
          const bool j_is_s = i >= B[b];
          if (a < b || (a == b && (j_is_s || p_start))) {
            const Idx t = --B[a];
            store_slot(SA, t, p);
            if (kEmit && t > i)
              emit(t, T[bit_get(factor_bits, p) ? bit_next(factor_bits, p) - 1 : p - 1]);
          } else if (kMark && j_is_s) {
            store_slot(SA, i, j | kFlag);
          }
        }
      }
      pl.scanning.store(blocks);
    });
  }
  mem_free(ring);
  return true;
}

template <class Sym, class Idx>
void bwts_induce(const Sym *T, Idx *SA, Idx *C, Idx *B, const uint8_t *factor_bits,
                 const uint8_t *uniform_bits, Idx n, Idx k, emit_mode emit, uint8_t *U,
                 int threads) {
  bool done = false;
  switch (emit) {
    case emit_mode::none:
      done = induce_pipelined<Sym, Idx, emit_mode::none>(T, SA, C, B, factor_bits, uniform_bits,
                                                         n, k, U, threads);
      break;
    case emit_mode::mark_lms:
      done = induce_pipelined<Sym, Idx, emit_mode::mark_lms>(T, SA, C, B, factor_bits,
                                                             uniform_bits, n, k, U, threads);
      break;
    case emit_mode::to_output:
      done = induce_pipelined<Sym, Idx, emit_mode::to_output>(T, SA, C, B, factor_bits,
                                                              uniform_bits, n, k, U, threads);
      break;
    case emit_mode::to_work:
      done = induce_pipelined<Sym, Idx, emit_mode::to_work>(T, SA, C, B, factor_bits,
                                                            uniform_bits, n, k, U, threads);
      break;
  }
  if (done) return;
  scan_left_to_right(T, SA, C, B, factor_bits, uniform_bits, n, k);
  switch (emit) {
    case emit_mode::none:
      scan_right_to_left<Sym, Idx, emit_mode::none>(T, SA, C, B, factor_bits, uniform_bits, n,
                                                    k, U);
      break;
    case emit_mode::mark_lms:
      scan_right_to_left<Sym, Idx, emit_mode::mark_lms>(T, SA, C, B, factor_bits, uniform_bits,
                                                        n, k, U);
      break;
    case emit_mode::to_output:
      scan_right_to_left<Sym, Idx, emit_mode::to_output>(T, SA, C, B, factor_bits, uniform_bits,
                                                         n, k, U);
      break;
    case emit_mode::to_work:
      scan_right_to_left<Sym, Idx, emit_mode::to_work>(T, SA, C, B, factor_bits, uniform_bits,
                                                       n, k, U);
      break;
  }
}

#define BWTS_INDUCE(Sym, Idx)                                                               \
  template void bwts_induce<Sym, Idx>(const Sym *, Idx *, Idx *, Idx *, const uint8_t *,   \
                                      const uint8_t *, Idx, Idx, emit_mode, uint8_t *, int);
BWTS_INDUCE(uint8_t, int32_t)
BWTS_INDUCE(int32_t, int32_t)
BWTS_INDUCE(uint8_t, int64_t)
BWTS_INDUCE(int64_t, int64_t)
#undef BWTS_INDUCE

}  // namespace bwts

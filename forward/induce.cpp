// Induced sorting of rotations: an L-scan that also inserts uniform factors at
// the head of their bucket, then an S-scan.

#include <limits>

#include "bits/bits.h"
#include "forward/blocks.h"
#include "forward/forward.h"
#include "forward/slots.h"
#include "lib/progress.h"
#include "lib/team.h"

namespace bwts {

namespace {

template <class T>
struct type_tag {
  using type = T;
};

// Slots ahead of the induce scans at which an entry's bucket pointer is
// fetched (names only); its neighbour symbol, which that fetch reads, is
// fetched twice as far ahead.
constexpr int32_t kBucketAhead = 64;

// Factor starts are usually few, and testing one bit per entry in the
// n/8-byte factor vector costs a cache miss per entry. A coarse map - one bit
// per block of positions, 4 KiB at most, set where the block holds a factor
// start - answers most tests from the first-level cache; the fine bit is
// read only inside marked blocks. Blocks are as small as the map's 32 Ki
// bits allow, down to one word of the fine vector: with many short factors
// (a collection's strings) larger blocks would all be marked. A block is
// also marked when a factor starts at the last position of the block before
// it, so that one clear bit answers for a position and its left neighbour
// together.
// Most tests need no lookup at all: a factor start f > 0 never follows a
// smaller symbol (T[f-1] >= T[f]), so the scans read the two symbols first.
// The factors' roots do not increase from left to right, and a root's first
// symbol is its smallest: the last symbol of a factor is not smaller than
// the first of the next. The names of a level below keep this, as they are
// ordered as the rotations they stand for.
class factor_starts {
 public:
  template <class Idx>
  factor_starts(const uint8_t *factor_bits, Idx n) : bits_(factor_bits), shift_(6) {
    // As fine as the map's size allows: blocks of one word of the fine
    // vector up to 2 Mi positions. Only the words the level reaches are
    // cleared, which matters on short levels.
    while (((int64_t)n >> shift_) >= kCoarseBits) ++shift_;
    for (int64_t w = 0, end = ((int64_t)n >> shift_ >> 6) + 1; w < end; ++w) coarse_[w] = 0;
    // Blocks are whole multiples of 64 positions: a non-zero word of the
    // fine vector marks the block it lies in, and the next one when its top
    // position starts a factor (the sentinel n needs no such mark).
    const int64_t words = ((int64_t)n >> 6) + 1;
    for (int64_t w = 0; w < words; ++w) {
      const uint64_t x = bit_word(factor_bits, w);
      if (x) mark(w << 6);
      if ((x >> 63) && (w << 6) + 64 <= (int64_t)n) mark((w << 6) + 64);
    }
  }
  template <class Idx>
  bool operator()(Idx p) const {
    return !clear(p) && bit_get(bits_, p);
  }
  // True when neither p nor p-1 starts a factor, from the coarse map alone;
  // false says nothing.
  template <class Idx>
  bool clear(Idx p) const {
    const uint64_t b = (uint64_t)p >> shift_;
    return !((coarse_[b >> 6] >> (b & 63)) & 1);
  }
  // The fine bit alone.
  template <class Idx>
  bool fine(Idx p) const {
    return bit_get(bits_, p);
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

// The prefetch helpers are forced inline: GCC judges a function that only
// loads and prefetches to have no effect and drops calls to it that it has
// not inlined yet, which silently removed the prefetches at the name levels.
#define BWTS_PREFETCH_HELPER __attribute__((always_inline)) inline

// Brings in what the scan will read for entry j: the symbols at j-1 and j.
template <class Sym, class Idx>
BWTS_PREFETCH_HELPER void prefetch_around(const Sym *T, Idx j) {
  if (j > 0) __builtin_prefetch(T + j - 1);
}

// For names, the bucket pointer of the neighbour's symbol is a miss of its
// own (the table has as many entries as names): once the symbol has arrived,
// fetch its pointer too. Bytes have a table of 1 KiB, always cached.
template <class Sym, class Idx>
BWTS_PREFETCH_HELPER void prefetch_bucket(const Sym *T, const Idx *B, Idx j) {
  if (sizeof(Sym) > 1 && j > 0) __builtin_prefetch(B + T[j - 1]);
}

// The last pass's entries: an entry e > 0 reads T[e-2] and T[e-1]; a
// flagged or empty one reads nothing, and its address is worked out without
// a branch (the flags fall at random), as two symbols before T, which a
// prefetch may name: the address is an integer's, not a pointer into T.
template <class Sym, class Idx>
BWTS_PREFETCH_HELPER void prefetch_two_before(const Sym *T, Idx g) {  // g >= 0
  __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(T) +
                                                    ((uintptr_t)g - 2) * sizeof(Sym)));
}

template <class Sym, class Idx>
BWTS_PREFETCH_HELPER void prefetch_left(const Sym *T, Idx e) {
  prefetch_two_before(T, e & ~(e >> (8 * sizeof(Idx) - 1)));
}

// And, for names, its symbol's bucket pointer; a flagged entry reads T[0].
template <class Sym, class Idx>
BWTS_PREFETCH_HELPER void prefetch_left_bucket(const Sym *T, const Idx *B, Idx e) {
  if (sizeof(Sym) > 1) {
    const Idx g = e & ~(e >> (8 * sizeof(Idx) - 1));
    __builtin_prefetch(B + T[g - (g != 0)]);
  }
}

// The same for the last S-scan, whose entries to induce from are the
// flagged ones (other than -1).
template <class Sym, class Idx>
BWTS_PREFETCH_HELPER void prefetch_flagged(const Sym *T, Idx e) {
  const Idx m = e >> (8 * sizeof(Idx) - 1);
  prefetch_two_before(T, e & m & std::numeric_limits<Idx>::max());
}

template <class Sym, class Idx>
BWTS_PREFETCH_HELPER void prefetch_flagged_bucket(const Sym *T, const Idx *B, Idx e) {
  if (sizeof(Sym) > 1) {
    const Idx m = e >> (8 * sizeof(Idx) - 1);
    Idx g = e & m & std::numeric_limits<Idx>::max();
    g = g == std::numeric_limits<Idx>::max() ? 0 : g;  // an empty slot
    __builtin_prefetch(B + T[g - (g != 0)]);
  }
}

#undef BWTS_PREFETCH_HELPER

// The naming S-scans collect the LMS positions they meet at the top of SA,
// from slot n-1 down: the scan has passed those slots, and it places nothing
// there but the uniform starts it skips. Where the run changes between two
// collected positions, the upper one is flagged: it begins a name.
template <class Idx, class Marks>
class lms_collector {
 public:
  lms_collector(const Marks &S, Idx n) : S_(S), n_(n), w_(n) {}
  // Position j, met while run d is current.
  void add(Idx j, Idx d) {
    if (d != run_) {
      // The position above begins a name; the count includes this one's.
      if (w_ < n_) S_.mark(w_);
      ++names_;
      run_ = d;
    }
    S_.put(--w_, j, false);
  }
  // Flags the lowest, which begins a name too; returns the number collected.
  Idx finish(Idx *names) {
    if (w_ < n_) S_.mark(w_);
    *names = names_;
    return n_ - w_;
  }

 private:
  Marks S_;
  Idx n_, w_, run_ = -1, names_ = 0;
};

// The start of the last uniform factor before position p, or -1.
template <class Idx>
inline Idx uniform_start_before(const uint8_t *factor_bits, const uint8_t *uniform_bits, Idx p) {
  do p = bit_prev(factor_bits, p);
  while (p >= 0 && !bit_get(uniform_bits, p));
  return p;
}

}  // namespace

// L-scan: from the seeds (and the uniform factors, inserted as their bucket
// heads are reached), places every L-type position. On signed entries the
// last pass of a level goes by final_scan_left_to_right instead.
// Named (first pass of a level): entries carry the sign bit where a run of
// equal prefixes begins - prefixes up to and including the next LMS position,
// cyclically within the factor, or the seed's symbol alone for a seed. An
// entry placed in a bucket begins a run unless the entry placed there just
// before it came from the same run; last[c] keeps that run's number for
// bucket c. Empty slots are -1 then, never a flagged position.
// Word: the entries' type (slots.h); unsigned entries take neither a run flag
// nor a kept byte.
// kBlocks: the scan takes runs of filled slots in blocks (bytes, on a team).
template <class Sym, class Idx, bool Named = false, emit_mode Keep = emit_mode::none,
          class Word = Idx, bool kBlocks = false>
void scan_left_to_right(const Sym *T, Word *SA, Idx *C, Idx *B,
                        const uint8_t *factor_bits, const uint8_t *uniform_bits, Idx n,
                        Idx k, Idx *last = nullptr, Idx *runs = nullptr,
                        uint8_t *U = nullptr, bucket_blocks<Idx, Word> *blocks = nullptr) {
  static_assert(std::is_signed<Word>::value || (!Named && Keep == emit_mode::none),
                "marks need the sign bit");
  using Marks = slot_marks<Idx, Idx>;  // the sign bit, where marks are taken
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 0);
  Idx d = 0;  // runs begun so far
  if constexpr (Named)
    for (Idx c = 0; c < k; ++c) last[c] = -1;
  auto place = [&](Sym a, Idx p) {
    if constexpr (Named) {
      SA[B[a]++] = Marks::with_mark(p, last[a] != d);
      last[a] = d;
    } else {
      SA[B[a]++] = static_cast<Word>(p);
    }
  };
  const uint8_t *marked_bits =
      Keep == emit_mode::to_work_marked ? reinterpret_cast<const marked_rows *>(U)->bits : nullptr;
  auto keep_byte = [&](Idx i, Sym a) {
    if constexpr (Keep == emit_mode::to_output) {
      U[i] = static_cast<uint8_t>(a);
      SA[i] = Marks::with_mark(SA[i]);
    } else if constexpr (Keep == emit_mode::to_work) {
      SA[i] = Marks::with_mark(static_cast<Idx>(a));
    } else if constexpr (Keep == emit_mode::to_work_marked) {
      // A marked rotation keeps its position for the S-scan, which emits
      // its byte and hands over its row.
      if (!bit_get(marked_bits, static_cast<Idx>(SA[i])))
        SA[i] = Marks::with_mark(static_cast<Idx>(a));
    }
  };
  // A flagged entry's position, for the prefetches; -1 stays out of range.
  auto unflag = [&](Word e) -> Idx {
    if constexpr (Named) return Marks::pos_or_empty(e);
    return static_cast<Idx>(e);
  };

  // Uniform factors hold no seed; each is inserted when the scan reaches the
  // head of its bucket. Walking them leftwards visits their symbols upwards.
  // They are sought among the factor starts, so that the uniform vector is
  // read only there: a whole scan of it would bring in all its pages, most
  // of them zeros.
  const factor_starts is_start(factor_bits, n);
  auto uniform_before = [&](Idx p) { return uniform_start_before(factor_bits, uniform_bits, p); };
  Idx next_uniform = uniform_before(n);
  // With blocks (bytes, on a team): what slot i's entry e induces, as the
  // loop below decides it, kept byte and all; the predecessor's byte, or -1.
  auto block_entry = [&](Idx i, Word e, Idx *pred) -> int {
    const Idx j = static_cast<Idx>(e);
    if (j != 0 && T[j - 1] < T[j]) return -1;
    Idx p = j - 1;
    if (!is_start.clear(j)) {
      if (is_start.fine(j)) {
        p = bit_next(factor_bits, j) - 1;
        if (p == j) return -1;
      } else if (T[p] < T[j] || is_start.fine(p)) {
        return -1;
      }
    }
    keep_byte(i, T[p]);
    *pred = p;
    return (int)T[p];
  };
  Idx no_block_before = 0;  // the run of filled slots ahead is too short until there
  // In stretches that report how far the scan has come.
  scan_meter<Idx> meter(n);
  for (Idx i = 0; i < n; meter.at(i))
  for (const Idx stop = meter.up_to(i); i < stop; ++i) {
    if constexpr (kBlocks) {
      if (i >= no_block_before && !slot_empty(SA[i])) {
        const Idx b = blocks->extent(i, stop, [](Word x) { return slot_empty(x); });
        if (b - i >= blocks->least()) {
          blocks->template run<true>(i, b, B, block_entry, [](Idx, Idx) {});
          i = b - 1;
          continue;
        }
        no_block_before = b;
      }
    }
    // The scan is bound by cache misses on the entries' neighbourhoods:
    // fetch them a few dozen slots ahead.
    // Guards written as i < n - d: i + d would overflow for n near 2^31.
    if (i < n - 2 * kBucketAhead) prefetch_around(T, unflag(SA[i + 2 * kBucketAhead]));
    if (i < n - kBucketAhead) prefetch_bucket(T, B, unflag(SA[i + kBucketAhead]));
    Word e = SA[i];
    if (Named ? e == Word(-1) : slot_empty(e)) {
      // A uniform factor is due when the scan reaches the head of its
      // bucket, and that slot is still empty then: only empty slots need
      // the test.
      if (next_uniform < 0 || B[T[next_uniform]] != i) continue;
      do {
        const Idx q = bit_next(factor_bits, next_uniform) - 1;
        if constexpr (Named) {
          // A run of its own, and so is whatever follows it in the bucket.
          SA[B[T[q]]++] = Marks::with_mark(q);
          last[T[q]] = -1;
        } else {
          SA[B[T[q]]++] = static_cast<Word>(q);
        }
        next_uniform = uniform_before(next_uniform);
      } while (next_uniform >= 0 && B[T[next_uniform]] == i);
      e = SA[i];
    }
    Idx j = static_cast<Idx>(e);
    if constexpr (Named) {
      d += Marks::marked(e);
      j = Marks::pos_of(e);
    }
    // Every entry the L-scan meets is L-type or LMS, so its left neighbour
    // is L-type exactly when its symbol is not smaller, unless that
    // neighbour starts a factor (always S-type). This spares a lookup of
    // the type bits for every entry.
    // Nor can j start a factor then: T[j-1] < T[j] settles it.
    if (j != 0 && T[j - 1] < T[j]) continue;
    if (is_start.clear(j)) {
      // Neither j nor j-1 starts a factor: the usual case, one test.
      const Idx p = j - 1;
      const Sym a = T[p];
      place(a, p);
    } else if (is_start.fine(j)) {
      // The last position of a longer factor is L-type; a factor of one
      // position is its own predecessor, S-type.
      const Idx p = bit_next(factor_bits, j) - 1;
      if (p != j) place(T[p], p);
    } else {
      const Idx p = j - 1;
      const Sym a = T[p];
      if (a >= T[j] && !is_start.fine(p)) {
        place(a, p);
      }
    }
  }
  if constexpr (Named) *runs = d;
}

// S-scan: places every S-type position. With Emit, also writes the output
// byte of each slot - the symbol before its rotation - once the slot is
// final: into U (to_output) or over the slot itself (to_work).
// kBlocks: the scan takes runs of filled slots in blocks (bytes, on a
// team), the seeds cleared and where each bucket's S-type part starts in
// s_start.
template <class Sym, class Idx, emit_mode Emit, class Word = Idx, bool kBlocks = false>
void scan_right_to_left(const Sym *T, Word *SA, Idx *C, Idx *B,
                        const uint8_t *factor_bits, const uint8_t *uniform_bits, Idx n,
                        Idx k, uint8_t *U, bucket_blocks<Idx, Word> *blocks = nullptr,
                        const Idx *s_start = nullptr) {
  constexpr bool kMarked = Emit == emit_mode::to_work_marked;
  constexpr bool kWork = Emit == emit_mode::to_work || kMarked;
  constexpr bool kEmit = Emit == emit_mode::to_output || kWork;
  constexpr bool kMark = Emit == emit_mode::mark_lms;
  static_assert(std::is_signed<Word>::value || !kMark, "marks need the sign bit");
  using Marks = slot_marks<Idx, Idx>;  // the sign bit, where marks are taken
  auto emit = [&](Idx slot, Sym symbol) {
    if (Emit == emit_mode::to_output) U[slot] = static_cast<uint8_t>(symbol);
    if (kWork) SA[slot] = static_cast<Word>(symbol);
  };
  // The row of position j, whose byte was just emitted at slot.
  const marked_rows *marked = kMarked ? reinterpret_cast<const marked_rows *>(U) : nullptr;
  const uint8_t *marked_bits = kMarked ? marked->bits : nullptr;
  auto hand_over = [&](Idx slot, Idx j) {
    if constexpr (kMarked)
      if (bit_get(marked_bits, j)) marked->record(marked->context, j, slot);
  };
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 1);
  const factor_starts is_start(factor_bits, n);
  // With blocks: what slot i's entry e induces, as the loop below decides
  // it, output bytes and all, but with the S-type parts' fixed starts for
  // the moving pointers; the predecessor's byte, or -1. And the byte of a
  // uniform factor's start placed above the block.
  auto block_entry = [&](Idx i, Word e, Idx *pred) -> int {
    if (slot_empty(e)) {
      if constexpr (std::is_signed<Word>::value) {
        if (Emit == emit_mode::to_output) SA[i] = Marks::pos_of(e);
        if (Emit == emit_mode::to_work) emit(i, static_cast<Sym>(e & 0xff));
      }
      return -1;
    }
    const Idx j = static_cast<Idx>(e);
    if (j == 0 || (T[j - 1] >= T[j] && is_start(j))) {
      emit(i, T[bit_next(factor_bits, j) - 1]);
      return -1;
    }
    const Idx p = j - 1;
    const Sym a = T[p], b = T[j];
    emit(i, a);
    if (a < b || (a == b && (i >= s_start[b] || is_start(p)))) {
      *pred = p;
      return (int)a;
    }
    return -1;
  };
  Idx no_block_above = n;  // the run of filled slots below is too short down to there
  scan_meter<Idx> meter(n);
  for (Idx i = n - 1; i >= 0; meter.at(n - 1 - i))
  for (const Idx stop = meter.down_to(i); i >= stop; --i) {
    if constexpr (kBlocks) {
      if (i < no_block_above && SA[i] != kEmptySlot<Word>) {
        const Idx b = blocks->extent_down(i, stop, [](Word x) { return x == kEmptySlot<Word>; });
        if (i + 1 - b >= blocks->least()) {
          const Idx top = i + 1;
          blocks->template run<false>(b, top, B, block_entry, [&](Idx t, Idx p) {
            if (kEmit && t >= top)
              emit(t, T[bit_get(factor_bits, p) ? bit_next(factor_bits, p) - 1 : p - 1]);
          });
          i = b;
          continue;
        }
        no_block_above = b;
      }
    }
    if (i >= 2 * kBucketAhead) prefetch_around(T, static_cast<Idx>(SA[i - 2 * kBucketAhead]));
    if (i >= kBucketAhead) prefetch_bucket(T, B, static_cast<Idx>(SA[i - kBucketAhead]));
    const Word e = SA[i];
    if (slot_empty(e)) {
      // A slot still empty, or one whose byte the L-scan wrote out (last
      // pass, signed entries): it holds the position, flagged, or the byte,
      // flagged.
      if constexpr (std::is_signed<Word>::value) {
        if (Emit == emit_mode::to_output && e != -1) SA[i] = Marks::pos_of(e);
        if (kWork && e != -1) emit(i, static_cast<Sym>(e & 0xff));
      }
      continue;
    }
    const Idx j = static_cast<Idx>(e);
    if (j == 0 || (T[j - 1] >= T[j] && is_start(j))) {
      if (kEmit) emit(i, T[bit_next(factor_bits, j) - 1]);
      hand_over(i, j);
      if constexpr (kMark)
        if (!bit_get(uniform_bits, j)) SA[i] = Marks::with_mark(j);
      continue;
    }
    // Left neighbour p is S-type when its symbol is smaller, or equal and
    // either j is S-type or p starts a factor. In its bucket, j is S-type
    // exactly when it stands at or above the bucket's tail pointer: every
    // S-type slot above the scan has been filled already.
    const Idx p = j - 1;
    const Sym a = T[p], b = T[j];
    if (kEmit) emit(i, a);
    hand_over(i, j);
    const bool j_is_s = i >= B[b];
    if (a < b || (a == b && (j_is_s || is_start(p)))) {
      const Idx t = --B[a];
      SA[t] = static_cast<Word>(p);
      // The start of a uniform factor lands just above its induced run, in
      // a slot the scan has passed: emit it now.
      if (kEmit && t > i) {
        emit(t, T[bit_get(factor_bits, p) ? bit_next(factor_bits, p) - 1 : p - 1]);
        hand_over(t, p);
      }
    } else if constexpr (kMark) {
      if (j_is_s) SA[i] = Marks::with_mark(j);  // S-type after an L-type neighbour
    }
  }
}

// The last pass of a level, on signed entries. An entry is flagged with
// the sign bit when its left neighbour is S-type: the L-scan passes it by
// (the S-scan induces from it), and an unflagged one is the L-scan's, which
// it places the neighbour from and then leaves as done. The L-scan flags
// what it places by the neighbour's own left neighbour; so does the S-scan,
// whose unflagged placements are done at once (their neighbour is L-type,
// induced already): it writes their bytes as it places them, and meets
// them only to pass them by. So neither scan decides a type by branching on
// two symbols or on an entry's place in its bucket: the flag comes with the
// entry, which is read in order, well before the text arrives; and an
// entry that induces nothing reads no text.
//
// Factor starts break the rule that a left neighbour's type follows from
// the symbols: a factor start is S-type whatever follows, and its own left
// neighbour is its factor's last position. Both scans look them up in the
// coarse map only for the entries they induce from (one test answers for
// an entry and its left neighbour), and the placements never do:
// - L-scan: a seed at a factor start induces its factor's last position;
//   an entry e whose left neighbour e - 1 starts a factor was placed as if
//   that neighbour were L-type (their symbols are equal), and is handed to
//   the S-scan here instead.
// - S-scan: a left neighbour that starts a factor is placed done, with the
//   byte of its factor's last position.
//
// Uniform factors are inserted at the head of their bucket as for the
// other scans, their last position flagged as any other entry.
//
// What SA holds at the end: the sorted positions (none, to_output) or the
// bytes (to_work); to_output writes the bytes to U.
template <class Sym, class Idx, emit_mode Emit>
void final_scan_left_to_right(const Sym *T, Idx *SA, Idx *C, Idx *B,
                              const uint8_t *factor_bits, const uint8_t *uniform_bits, Idx n,
                              Idx k, uint8_t *U) {
  static_assert(std::is_signed<Idx>::value, "the flags need the sign bit");
  constexpr Idx kFlag = std::numeric_limits<Idx>::min();
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 0);
  const factor_starts is_start(factor_bits, n);
  auto uniform_before = [&](Idx p) { return uniform_start_before(factor_bits, uniform_bits, p); };
  Idx next_uniform = uniform_before(n);
  auto step = [&](Idx i, auto ahead) {
    if constexpr (decltype(ahead)::value) {
      prefetch_left(T, SA[i + 2 * kBucketAhead]);
      prefetch_left_bucket(T, B, SA[i + kBucketAhead]);
    }
    Idx e = SA[i];
    if (e < 0) {
      // Left neighbour S-type: the S-scan's. Or an empty slot: a uniform
      // factor is due when the scan reaches the head of its bucket, and
      // that slot is still empty then.
      if (e != -1 || next_uniform < 0 || B[T[next_uniform]] != i) return;
      // Its last position q goes here, at i; the next uniform factor, if of
      // the same symbol, is due at i + 1 at the earliest.
      const Idx s = next_uniform, q = bit_next(factor_bits, s) - 1;
      next_uniform = uniform_before(s);
      ++B[T[q]];
      if (q - s > 1) {
        SA[i] = e = q;
      } else {
        // Left neighbour the start, S-type; or a factor of one position,
        // its own neighbour, which induces nothing and is done.
        if (q == s) {
          if constexpr (Emit == emit_mode::to_output) U[i] = static_cast<uint8_t>(T[q]);
          SA[i] = Emit == emit_mode::to_work ? static_cast<Idx>(T[q]) : q;
        } else {
          SA[i] = q | kFlag;
        }
        return;
      }
    }
    // Left neighbour p, L-type: never 0 and never a factor start, so p - 1
    // is in the text. Its own left neighbour p - 1 is S-type when smaller
    // (or equal and a factor start, which the scan meets at p).
    Idx p = e - 1;
    if (!is_start.clear(e)) {
      if (is_start.fine(e)) {
        p = bit_next(factor_bits, e) - 1;
      } else if (is_start.fine(p)) {
        SA[i] = e | kFlag;
        return;
      }
    }
    const Sym a = T[p], z = T[p - 1];
    SA[B[a]++] = p | (kFlag & -static_cast<Idx>(z < a));
    if constexpr (Emit == emit_mode::to_work) SA[i] = static_cast<Idx>(a);
    if constexpr (Emit == emit_mode::to_output) U[i] = static_cast<uint8_t>(a);
  };
  // The slots whose fetches would fall past the end go without them.
  const Idx fetched = n > 2 * kBucketAhead ? n - 2 * kBucketAhead : 0;
  scan_meter<Idx> meter(n);
  for (Idx i = 0; i < n; meter.at(i)) {
    const Idx stop = meter.up_to(i);
    for (const Idx f = stop < fetched ? stop : fetched; i < f; ++i) step(i, std::true_type{});
    for (; i < stop; ++i) step(i, std::false_type{});
  }
}

// The S-scan of the last pass, after final_scan_left_to_right.
template <class Sym, class Idx, emit_mode Emit>
void final_scan_right_to_left(const Sym *T, Idx *SA, Idx *C, Idx *B,
                              const uint8_t *factor_bits, Idx n, Idx k, uint8_t *U) {
  static_assert(std::is_signed<Idx>::value, "the flags need the sign bit");
  constexpr bool kWork = Emit == emit_mode::to_work;  // bytes in SA, not positions
  constexpr Idx kFlag = std::numeric_limits<Idx>::min();
  constexpr Idx kMask = std::numeric_limits<Idx>::max();
  auto to_u = [&](Idx slot, Sym byte) {
    if constexpr (Emit == emit_mode::to_output) U[slot] = static_cast<uint8_t>(byte);
  };
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 1);
  const factor_starts is_start(factor_bits, n);
  auto step = [&](Idx i, auto ahead) {
    if constexpr (decltype(ahead)::value) {
      prefetch_flagged(T, SA[i - 2 * kBucketAhead]);
      prefetch_flagged_bucket(T, B, SA[i - kBucketAhead]);
    }
    const Idx e = SA[i];
    // Done: the L-scan's, or placed done here. -1 is the slot of a uniform
    // factor's start, placed later above the scan, done.
    if (e >= -1) return;
    // Left neighbour p, S-type; its own left neighbour is S-type when not
    // larger, unless p starts a factor.
    const Idx j = e & kMask, p = j - 1;
    const Sym a = T[p];
    SA[i] = kWork ? static_cast<Idx>(a) : j;
    to_u(i, a);
    if (!is_start.clear(j) && is_start.fine(p)) {
      // p starts a factor (of two positions or more, as j is in it): its
      // left neighbour is the factor's last position, L-type.
      const Idx g = bit_next(factor_bits, p);
      const Sym last = T[g - 1];
      const Idx t = --B[a];
      SA[t] = kWork ? static_cast<Idx>(last) : p;
      to_u(t, last);
      return;
    }
    const Sym z = T[p - 1];
    // Chosen by a mask: the compiler would branch on the symbols here.
    const Idx done = kWork ? static_cast<Idx>(z) : p;
    const Idx s_left = -static_cast<Idx>(z <= a);
    const Idx t = --B[a];
    SA[t] = done ^ ((done ^ (p | kFlag)) & s_left);
    to_u(t, z);
  };
  const Idx fetched = 2 * kBucketAhead;
  scan_meter<Idx> meter(n);
  for (Idx i = n - 1; i >= 0; meter.at(n - 1 - i)) {
    const Idx stop = meter.down_to(i);
    for (const Idx f = stop > fetched ? stop : fetched; i >= f; --i) step(i, std::true_type{});
    for (; i >= stop; --i) step(i, std::false_type{});
  }
}

// S-scan of the first pass, naming: numbers the runs of equal prefixes as it
// meets them and collects the LMS positions, with their runs, at the top of
// SA. A flag means a run begins at that slot in the order of its own scan:
// the right-to-left order for the S-type entries this scan places, the
// left-to-right one for the L-type entries of the L-scan. An L-type run is
// thus counted after its lowest entry, and a new one begins at the top of
// each bucket's L-type part, just below its S-type entries. The only slots
// still empty when the scan meets them are those kept for the starts of
// uniform factors, which lie between the two parts of a bucket and are never
// filled here: those starts are no LMS positions and lead to none.
template <class Sym, class Idx>
Idx scan_right_to_left_naming(const Sym *T, Idx *SA, Idx *C, Idx *B,
                              const uint8_t *factor_bits, Idx n, Idx k, Idx *last, Idx d,
                              Idx *names) {
  using Marks = slot_marks<Idx, Idx>;
  if (C == B) count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 1);
  const factor_starts is_start(factor_bits, n);
  ++d;  // above every run number the L-scan left in last
  lms_collector<Idx, Marks> lms(Marks(SA, nullptr), n);
  auto unflag = [](Idx e) { return Marks::pos_or_empty(e); };
  scan_meter<Idx> meter(n);
  for (Idx i = n - 1; i >= 0; meter.at(n - 1 - i))
  for (const Idx stop = meter.down_to(i); i >= stop; --i) {
    if (i >= 2 * kBucketAhead) prefetch_around(T, unflag(SA[i - 2 * kBucketAhead]));
    if (i >= kBucketAhead) prefetch_bucket(T, B, unflag(SA[i - kBucketAhead]));
    const Idx e = SA[i];
    if (e == -1) {
      ++d;
      continue;
    }
    const Idx j = Marks::pos_of(e);
    const Sym b = T[j];
    const bool j_is_s = i >= B[b];
    d += j_is_s ? Marks::marked(e) : (i + 1 == B[b]);
    if (j == 0 || (T[j - 1] >= b && is_start(j))) {
      // S-type here only when LMS: a uniform factor's start is never met,
      // and a factor of one symbol stands in the L-type part.
      if (j_is_s) lms.add(j, d);
    } else {
      const Idx p = j - 1;
      const Sym a = T[p];
      if (a < b || (a == b && (j_is_s || is_start(p)))) {
        const Idx t = --B[a];
        if (t < i) {
          SA[t] = Marks::with_mark(p, last[a] != d);
          last[a] = d;
        }
      } else if (j_is_s) {
        lms.add(j, d);
      }
    }
    if (!j_is_s) d += Marks::marked(e);
  }
  return lms.finish(names);
}

namespace {

// The filed naming pass over the tables of forward.h. The byte level's
// buckets are large and its table is cached: each part of a bucket
// fetches its own entries' neighbours ahead. Names have small buckets and a
// table of their own size: the fetches run over the slots ahead, whatever
// part they lie in, and bring in the neighbour's table entry too.
// Bytes, with a team of more than one thread and room for the caches: the
// long stretches of each part go in blocks (forward/blocks.h). A part is
// filled wherever the scan has yet to go, and its entries induce into other
// parts or past the part's end (its head), so a block is the rest of the
// part as far as it is filled when the block starts.
// kBlocks: with blocks (else the scans are compiled as they were without).
template <class Sym, class Idx, class Word, bool kBlocks = false>
Idx induce_names_filed(const Sym *T, Word *SA, uint8_t *marks, const Idx *end,
                       const Idx *seeds, const Idx *ls_begin, Idx *hl,
                       const uint8_t *factor_bits, Idx n, Idx k, Idx *names,
                       filed_blocks<Idx, Word> *blocks = nullptr) {
  constexpr bool kNames = sizeof(Sym) > 1;
  const slot_marks<Idx, Word> S(SA, marks);
  // Per bucket c, hl[4c + 2x] is the head of a part and hl[4c + 2x + 1] the
  // last run placed there, side by side so that one fetch brings both and
  // the part is an index rather than a branch. L-scan: x = 0 for the
  // entries after an S-type predecessor, 1 after an L-type one. S-scan: 0
  // for the S-type part, 1 for the LMS positions.
  auto start = [&](Idx c) { return c ? end[c - 1] : Idx(0); };
  for (Idx c = 0; c < k; ++c) {
    Idx *h = hl + 4 * c;
    h[0] = start(c);
    h[2] = ls_begin[c];
    h[1] = h[3] = -1;
  }
  const factor_starts is_start(factor_bits, n);
  // Names: what the entry at slot i will need, fetched ahead in two steps
  // (its table entry needs the symbol first). Empty slots hold -1.
  auto ahead_up = [&](Idx i) {
    if constexpr (kNames) {
      if (i < n - 2 * kBucketAhead) {
        const Idx j = slot_marks<Idx, Idx>::pos_or_empty(SA[i + 2 * kBucketAhead]);
        if (j > 0) __builtin_prefetch(T + j - 1);
      }
      if (i < n - kBucketAhead) {
        const Idx j = slot_marks<Idx, Idx>::pos_or_empty(SA[i + kBucketAhead]);
        if (j > 0) __builtin_prefetch(hl + 4 * T[j - 1]);
      }
    }
  };
  auto ahead_down = [&](Idx i) {
    if constexpr (kNames) {
      if (i >= 2 * kBucketAhead) {
        const Idx j = slot_marks<Idx, Idx>::pos_or_empty(SA[i - 2 * kBucketAhead]);
        if (j > 0) __builtin_prefetch(T + j - 1);
      }
      if (i >= kBucketAhead) {
        const Idx j = slot_marks<Idx, Idx>::pos_or_empty(SA[i - kBucketAhead]);
        if (j > 0) __builtin_prefetch(hl + 4 * T[j - 1]);
      }
    }
  };

  // Slots [i, hi) of a part, upwards, or [lo, i] downwards: a block when
  // there are enough of them, else one by one.
  auto block_up = [&](Idx i, Idx hi) {
    if (!kBlocks || hi - i < blocks->least()) return i;
    return hi - i > blocks->most() ? i + blocks->most() : hi;
  };
  auto block_down = [&](Idx i, Idx lo) {
    if (!kBlocks || i + 1 - lo < blocks->least()) return i + 1;
    return i + 1 - lo > blocks->most() ? i + 1 - blocks->most() : lo;
  };

  // L-scan over the entries whose predecessor is L-type: in each bucket, the
  // part of them (which grows as the scan goes), then the seeds. Only seeds
  // can start a factor: the others are L-type.
  Idx d = 0;
  // The predecessor of the entry e and its part (4a + 2ll, in halves of hl).
  auto part_l = [&](Word e, auto seed, Idx *pred) {
    const Idx j = S.pos_of(e);
    Idx p = j - 1;
    if constexpr (decltype(seed)::value)
      if (!is_start.clear(j) && is_start.fine(j)) p = bit_next(factor_bits, j) - 1;
    const Sym a = T[p], z = T[p - 1];  // p is L-type: never 0, never a factor start
    // p-1 has p's type when their symbols are equal, unless it starts a factor.
    // Worked out without branching on the symbols, which fall at random: the
    // one branch left is taken only near factor starts.
    int ll = z >= a;
    if ((z == a) & !is_start.clear(p)) ll = !is_start.fine(p - 1);
    *pred = p;
    return 2 * (size_t)a + (size_t)ll;
  };
  auto induce_l = [&](Word e, Idx i, auto seed) {
    d += S.marked(e, i);
    Idx p;
    Idx *h = hl + 2 * part_l(e, seed, &p);
    S.put(h[0]++, p, h[1] != d);
    h[1] = d;
  };
  // Buckets stand for stretches in the reports: some grow as they are scanned.
  scan_meter<Idx> meter(n);
  for (Idx c = 0; c < k; ++c) {
    for (Idx i = ls_begin[c]; i < hl[4 * c + 2];) {
      const Idx b = block_up(i, hl[4 * c + 2]);
      if (b > i) {
        blocks->template run<true, true>(i, b, hl, d, [&](Word e, Idx, Idx *p) {
          return (int)part_l(e, std::false_type{}, p);
        });
        i = b;
        continue;
      }
      for (; i < hl[4 * c + 2]; ++i) {
        if (kNames)
          ahead_up(i);
        else if (i + kBucketAhead < hl[4 * c + 2])
          prefetch_around(T, S.pos(i + kBucketAhead));
        induce_l(SA[i], i, std::false_type{});
        if (kBlocks && (i & 4095) == 4095) {  // the part may have grown a block's worth
          ++i;
          break;
        }
      }
    }
    for (Idx i = seeds[c]; i < end[c];) {
      const Idx b = block_up(i, end[c]);
      if (b > i) {
        blocks->template run<true, true>(i, b, hl, d, [&](Word e, Idx, Idx *p) {
          return (int)part_l(e, std::true_type{}, p);
        });
        i = b;
        continue;
      }
      for (; i < end[c]; ++i) {
        if (kNames)
          ahead_up(i);
        else if (i + kBucketAhead < end[c])
          prefetch_around(T, S.pos(i + kBucketAhead));
        induce_l(SA[i], i, std::true_type{});
      }
    }
    meter.at(end[c]);
  }

  // S-scan over the entries whose predecessor is S-type: in each bucket, the
  // S-type entries after an S-type predecessor from the top (a part that
  // grows downwards as the scan goes), then the L-type entries filed under
  // an S-type predecessor, whose flags mark runs left to right. The LMS
  // positions induce nothing here: each is filed apart as it is placed, into
  // the top slots of its bucket (where its seeds stood), and never scanned.
  for (Idx c = 0; c < k; ++c) {
    Idx *h = hl + 4 * c;
    h[0] = seeds[c];
    h[2] = end[c];
    h[1] = h[3] = -1;
  }
  ++d;
  // p is S-type; it is an LMS position when its predecessor is L-type: a
  // larger symbol, or the last of the factor that p starts.
  auto part_s = [&](Idx p) {
    const Sym a = T[p];
    // Without branching on the symbols, which fall at random. Between two
    // factors of bytes the symbol always falls (T[f-1] > T[f] for a factor
    // start f > 0: a factor's root ends above its first symbol, which is
    // not below the next root's, or is one symbol, which the next root
    // would have to repeat to start with it); names may only keep it.
    int lms = 1;
    if (__builtin_expect(p != 0, 1)) {
      const Sym z = T[p - 1];
      lms = z > a;
      if constexpr (kNames)
        if ((z == a) & !is_start.clear(p)) lms = is_start.fine(p);
    }
    return 2 * (size_t)a + (size_t)lms;
  };
  auto place_s = [&](Idx p) {
    Idx *h = hl + 2 * part_s(p);
    S.put(--h[0], p, h[1] != d);
    h[1] = d;
  };
  auto block_s = [&](Word e, Idx, Idx *p) {
    *p = S.pos_of(e) - 1;
    return (int)part_s(*p);
  };
  scan_meter<Idx> down(n);
  for (Idx c = k - 1; c >= 0; --c) {
    // Neither these entries nor the L-type ones below start a factor.
    for (Idx i = seeds[c] - 1; i >= hl[4 * c];) {
      const Idx b = block_down(i, hl[4 * c]);
      if (b <= i) {
        blocks->template run<false, true>(b, i + 1, hl, d, block_s);
        i = b - 1;
        continue;
      }
      for (; i >= hl[4 * c]; --i) {
        if (kNames)
          ahead_down(i);
        else if (i - kBucketAhead >= hl[4 * c])
          prefetch_around(T, S.pos(i - kBucketAhead));
        const Word e = SA[i];
        d += S.marked(e, i);
        place_s(S.pos_of(e) - 1);
        if (kBlocks && (i & 4095) == 0) {  // the part may have grown a block's worth
          --i;
          break;
        }
      }
    }
    ++d;
    const Idx lo = start(c);
    for (Idx i = ls_begin[c] - 1; i >= lo;) {
      const Idx b = block_down(i, lo);
      if (b <= i) {
        blocks->template run<false, false>(b, i + 1, hl, d, block_s);
        i = b - 1;
        continue;
      }
      for (; i >= lo; --i) {
        if (kNames)
          ahead_down(i);
        else if (i - kBucketAhead >= lo)
          prefetch_around(T, S.pos(i - kBucketAhead));
        const Word e = SA[i];
        place_s(S.pos_of(e) - 1);
        d += S.marked(e, i);
      }
    }
    down.at(n - lo);
  }

  // The LMS positions, sorted in each bucket, a flag on the first placed
  // (the highest) of each run: gathered at the top of SA, the buckets in
  // order, the flags moved to the lowest of each run.
  lms_collector<Idx, slot_marks<Idx, Word>> lms(S, n);
  Idx run = 0;
  for (Idx c = k - 1; c >= 0; --c) {
    for (Idx i = end[c] - 1; i >= seeds[c]; --i) {
      const Word e = SA[i];
      run += S.marked(e, i);
      lms.add(S.pos_of(e), run);
    }
  }
  return lms.finish(names);
}

}  // namespace

block_sizes g_blocks = {24 << 10, 16 << 10};

template <class Idx, class Word>
Idx bwts_induce_names_filed(const uint8_t *T, Word *SA, uint8_t *marks, const Idx *C,
                            const Idx *lms_count, const Idx *ls_count,
                            const uint8_t *factor_bits, Idx n, Idx *names, int threads,
                            uint8_t *room, size_t room_bytes) {
  constexpr int k = 256;
  Idx end[k], seeds[k], ls_begin[k], hl[4 * k];
  Idx sum = 0;
  for (int c = 0; c < k; ++c) {
    ls_begin[c] = sum + ls_count[c];
    sum += C[c];
    end[c] = sum;
    seeds[c] = sum - lms_count[c];
  }
  // The team only when a block can pay: its threads start once per pass.
  team tm(sweep_threads(n, threads) > 1 && (int64_t)n >= 2 * g_blocks.least ? threads : 1);
  filed_blocks<Idx, Word> blocks(tm, slot_marks<Idx, Word>(SA, marks), SA, room,
                                 tm.size() > 1 ? room_bytes : 0);
  blocks.text = T;
  if (blocks.on())
    return induce_names_filed<uint8_t, Idx, Word, true>(T, SA, marks, end, seeds, ls_begin, hl,
                                                        factor_bits, n, Idx(k), names, &blocks);
  return induce_names_filed<uint8_t, Idx, Word>(T, SA, marks, end, seeds, ls_begin, hl,
                                                factor_bits, n, Idx(k), names);
}

template <class Idx>
Idx bwts_induce_names_filed_at(const Idx *T, Idx *SA, const Idx *end, const Idx *seeds,
                               const Idx *ls_begin, Idx *hl, const uint8_t *factor_bits, Idx n,
                               Idx k, Idx *names) {
  return induce_names_filed<Idx, Idx, Idx>(T, SA, nullptr, end, seeds, ls_begin, hl,
                                           factor_bits, n, k, names);
}

template <class Sym, class Idx>
Idx bwts_induce_names(const Sym *T, Idx *SA, Idx *C, Idx *B, const uint8_t *factor_bits,
                      const uint8_t *uniform_bits, Idx n, Idx k, Idx *last, Idx *names) {
  Idx runs = 0;
  scan_left_to_right<Sym, Idx, true>(T, SA, C, B, factor_bits, uniform_bits, n, k, last, &runs);
  return scan_right_to_left_naming(T, SA, C, B, factor_bits, n, k, last, runs, names);
}

template <class Sym, class Idx, class Word>
void bwts_induce(const Sym *T, Word *SA, Idx *C, Idx *B, const uint8_t *factor_bits,
                 const uint8_t *uniform_bits, Idx n, Idx k, emit_mode emit, uint8_t *U,
                 int threads, uint8_t *room, size_t room_bytes) {
  constexpr bool kSigned = std::is_signed<Word>::value;
  // Bytes on several threads: the L-scan's long runs of filled slots go in
  // blocks (forward/blocks.h), the team started once for the scan.
  const bool teamed =
      sizeof(Sym) == 1 && sweep_threads(n, threads) > 1 && (int64_t)n >= 2 * g_blocks.least;
  team tm(teamed ? threads : 1);
  bucket_blocks<Idx, Word> blocks(tm, SA, room, teamed ? room_bytes : 0);
  blocks.text = reinterpret_cast<const uint8_t *>(T);
  blocks.text_end = n;
  bucket_blocks<Idx, Word> *bp = blocks.on() ? &blocks : nullptr;
  // One thread, signed entries: the last pass whose entries carry their left
  // neighbour's type (final_scan_*). Blocks on a team, the collection's
  // marked rows and unsigned entries go by the scans that read the types
  // from the text.
  if constexpr (kSigned) {
    if (!bp) {
      switch (emit) {
        case emit_mode::none:
          final_scan_left_to_right<Sym, Idx, emit_mode::none>(T, SA, C, B, factor_bits,
                                                              uniform_bits, n, k, U);
          final_scan_right_to_left<Sym, Idx, emit_mode::none>(T, SA, C, B, factor_bits, n, k, U);
          return;
        case emit_mode::to_output:
          if constexpr (sizeof(Sym) == 1) {
            final_scan_left_to_right<Sym, Idx, emit_mode::to_output>(T, SA, C, B, factor_bits,
                                                                     uniform_bits, n, k, U);
            final_scan_right_to_left<Sym, Idx, emit_mode::to_output>(T, SA, C, B, factor_bits,
                                                                     n, k, U);
          }
          return;
        case emit_mode::to_work:
          if constexpr (sizeof(Sym) == 1) {
            final_scan_left_to_right<Sym, Idx, emit_mode::to_work>(T, SA, C, B, factor_bits,
                                                                   uniform_bits, n, k, U);
            final_scan_right_to_left<Sym, Idx, emit_mode::to_work>(T, SA, C, B, factor_bits, n,
                                                                   k, U);
          }
          return;
        case emit_mode::mark_lms:
        case emit_mode::to_work_marked:
          break;
      }
    }
  }
  // Unsigned entries have no flag to keep a byte with: the S-scan emits
  // every slot.
  // The scan with blocks or without, each compiled apart.
  auto scan_l = [&](auto keep, auto word, auto blocked) {
    scan_left_to_right<Sym, Idx, false, decltype(keep)::value, typename decltype(word)::type,
                       decltype(blocked)::value>(T, SA, C, B, factor_bits, uniform_bits, n, k,
                                                 nullptr, nullptr, U, bp);
  };
  auto scan_l_blocked = [&](auto keep, auto word) {
    if constexpr (sizeof(Sym) == 1)
      if (bp) return scan_l(keep, word, std::true_type{});
    scan_l(keep, word, std::false_type{});
  };
  using to_output = std::integral_constant<emit_mode, emit_mode::to_output>;
  using to_work = std::integral_constant<emit_mode, emit_mode::to_work>;
  using keep_none = std::integral_constant<emit_mode, emit_mode::none>;
  if constexpr (kSigned && sizeof(Sym) == 1) {
    if (emit == emit_mode::to_output)
      scan_l_blocked(to_output{}, type_tag<Idx>{});
    else if (emit == emit_mode::to_work)
      scan_l_blocked(to_work{}, type_tag<Idx>{});
    else if (emit == emit_mode::to_work_marked)
      // The marked rows are handed over one at a time: no blocks.
      scan_left_to_right<Sym, Idx, false, emit_mode::to_work_marked>(
          T, SA, C, B, factor_bits, uniform_bits, n, k, nullptr, nullptr, U);
    else
      scan_l_blocked(keep_none{}, type_tag<Idx>{});
  } else {
    scan_l_blocked(keep_none{}, type_tag<Word>{});
  }
  // Blocks in the S-scan: each bucket's S-type part starts where the
  // L-scan's head stopped, and the seeds there are cleared, so that blocks
  // stop where the scan will write.
  Idx s_start[sizeof(Sym) == 1 ? 256 : 1];
  auto clear_seeds = [&] {
    if constexpr (sizeof(Sym) == 1) {
      Idx end = 0;
      for (Idx c = 0; c < k; ++c) {
        end += C[c];
        s_start[c] = B[c];
        for (Idx i = B[c]; i < end; ++i) SA[i] = kEmptySlot<Word>;
      }
    }
    return true;
  };
  switch (emit) {
    case emit_mode::none:
      scan_right_to_left<Sym, Idx, emit_mode::none, Word>(T, SA, C, B, factor_bits,
                                                          uniform_bits, n, k, U);
      break;
    case emit_mode::mark_lms:
      if constexpr (kSigned)
        scan_right_to_left<Sym, Idx, emit_mode::mark_lms>(T, SA, C, B, factor_bits,
                                                          uniform_bits, n, k, U);
      break;
    case emit_mode::to_output:
      if (sizeof(Sym) == 1 && bp && clear_seeds())
        scan_right_to_left<Sym, Idx, emit_mode::to_output, Word, true>(
            T, SA, C, B, factor_bits, uniform_bits, n, k, U, bp, s_start);
      else
        scan_right_to_left<Sym, Idx, emit_mode::to_output, Word>(T, SA, C, B, factor_bits,
                                                                 uniform_bits, n, k, U);
      break;
    case emit_mode::to_work:
      if (sizeof(Sym) == 1 && bp && clear_seeds())
        scan_right_to_left<Sym, Idx, emit_mode::to_work, Word, true>(
            T, SA, C, B, factor_bits, uniform_bits, n, k, U, bp, s_start);
      else
        scan_right_to_left<Sym, Idx, emit_mode::to_work, Word>(T, SA, C, B, factor_bits,
                                                               uniform_bits, n, k, U);
      break;
    case emit_mode::to_work_marked:
      if constexpr (sizeof(Sym) == 1)
        scan_right_to_left<Sym, Idx, emit_mode::to_work_marked, Word>(T, SA, C, B, factor_bits,
                                                                      uniform_bits, n, k, U);
      break;
  }
}

#define BWTS_INDUCE(Sym, Idx, Word)                                                         \
  template void bwts_induce<Sym, Idx, Word>(const Sym *, Word *, Idx *, Idx *,             \
                                            const uint8_t *, const uint8_t *, Idx, Idx,    \
                                            emit_mode, uint8_t *, int, uint8_t *, size_t);

#define BWTS_INDUCE_NAMES(Sym, Idx)                                                        \
  template Idx bwts_induce_names<Sym, Idx>(const Sym *, Idx *, Idx *, Idx *, const uint8_t *, \
                                           const uint8_t *, Idx, Idx, Idx *, Idx *);

#define BWTS_INDUCE_NAMES_FILED(Idx, Word)                                                 \
  template Idx bwts_induce_names_filed<Idx, Word>(const uint8_t *, Word *, uint8_t *,       \
                                                  const Idx *, const Idx *, const Idx *,    \
                                                  const uint8_t *, Idx, Idx *, int, uint8_t *, \
                                                  size_t);
#define BWTS_INDUCE_LEVELS(Idx)                                                            \
  BWTS_INDUCE(uint8_t, Idx, Idx)                                                            \
  BWTS_INDUCE(Idx, Idx, Idx)                                                                \
  BWTS_INDUCE_NAMES(uint8_t, Idx)                                                           \
  BWTS_INDUCE_NAMES(Idx, Idx)                                                               \
  BWTS_INDUCE_NAMES_FILED(Idx, Idx)                                                         \
  template Idx bwts_induce_names_filed_at<Idx>(const Idx *, Idx *, const Idx *, const Idx *, \
                                               const Idx *, Idx *, const uint8_t *, Idx, Idx, \
                                               Idx *);
#define BWTS_INDUCE_BYTES(Idx, Word) BWTS_INDUCE(uint8_t, Idx, Word) BWTS_INDUCE_NAMES_FILED(Idx, Word)
BWTS_FORWARD_WIDTHS(BWTS_INDUCE_LEVELS, BWTS_INDUCE_BYTES)
#undef BWTS_INDUCE_BYTES
#undef BWTS_INDUCE_LEVELS
#undef BWTS_INDUCE_NAMES_FILED
#undef BWTS_INDUCE_NAMES
#undef BWTS_INDUCE

}  // namespace bwts

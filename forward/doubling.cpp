// Sorting the rotations of a string of names by prefix doubling, for the
// reduced strings whose bucket table would not fit in the spare slots of SA,
// and for those with many names for their length, where it is quicker.
//
// Induced sorting needs one bucket pointer per name. When a reduced string
// has nearly as many names as positions and SA has no room left, that table
// would be the largest block of the whole transform. Doubling needs no table
// per name: the rank array takes the place of the reduced string, and the
// only extra memory is the factor lookup below, n/16 bytes or less. With a
// third or more as many names as positions, the induced sort would recurse
// again, while a few doubling passes split the small groups; chosen for that
// speed, doubling gives up on long repeats, which need many passes
// (reduced_sort_by_doubling in sort_core.cpp decides).
#include <algorithm>
#include <cstring>
#include <limits>

#include "bits/bits.h"
#include "bwts.h"
#include "forward/forward.h"
#include "lib/alloc.h"
#include "lib/progress.h"

namespace bwts {

namespace {

// Slots ahead whose ranks are fetched early in the passes over groups.
constexpr int32_t kRankAhead = 32;

// Start and end of the factor holding any position, in constant time: the
// bits of the position's own word answer when the factor starts or ends in
// it; per-word tables answer when it does not.
template <class Idx>
class factor_spans {
 public:
  factor_spans(const uint8_t *bits, Idx n) : bits_(bits), words_((n >> 6) + 1) {}
  ~factor_spans() {
    if (before_) mem_free(before_);
  }
  factor_spans(const factor_spans &) = delete;
  factor_spans &operator=(const factor_spans &) = delete;

  // Fills the tables; false when they cannot be allocated.
  bool build() {
    before_ = static_cast<Idx *>(mem_alloc(2 * sizeof(Idx) * (size_t)words_));
    if (!before_) return false;
    after_ = before_ + words_;
    Idx last = 0;  // position 0 always starts a factor
    for (Idx w = 0; w < words_; ++w) {
      before_[w] = last;
      if (const uint64_t x = bit_word(bits_, w)) last = (w << 6) + 63 - __builtin_clzll(x);
    }
    Idx next = 0, longest = 0;
    for (Idx w = words_ - 1; w >= 0; --w) {
      after_[w] = next;
      for (uint64_t x = bit_word(bits_, w); x; x &= x - 1) {
        // Starts of this word from the lowest up; the sentinel at n is the
        // last start, so next is set before any length is taken.
        const Idx s = (w << 6) + __builtin_ctzll(x);
        const Idx e = (x & (x - 1)) ? (w << 6) + __builtin_ctzll(x & (x - 1)) : next;
        if (e - s > longest) longest = e - s;
      }
      if (const uint64_t x = bit_word(bits_, w)) next = (w << 6) + __builtin_ctzll(x);
    }
    longest_ = longest;
    return true;
  }

  Idx start(Idx p) const {
    const uint64_t x = bit_word(bits_, p >> 6) & ((2ull << (p & 63)) - 1);
    return x ? ((p >> 6) << 6) + 63 - __builtin_clzll(x) : before_[p >> 6];
  }
  Idx end(Idx p) const {
    const uint64_t x = bit_word(bits_, p >> 6) & ~((2ull << (p & 63)) - 1);
    return x ? ((p >> 6) << 6) + __builtin_ctzll(x) : after_[p >> 6];
  }
  // Length of the longest factor.
  Idx longest() const { return longest_; }

  // Position h symbols after p along the rotation of p's factor.
  Idx ahead(Idx p, int64_t h) const {
    const Idx s = start(p);
    const int64_t len = end(p) - s;
    int64_t off = (int64_t)(p - s) + h;
    if (off >= len) off %= len;
    return s + (Idx)off;
  }

 private:
  const uint8_t *bits_;
  Idx words_;
  Idx *before_ = nullptr;  // last factor start before word w
  Idx *after_ = nullptr;   // first factor start after word w
  Idx longest_ = 0;
};

// Splits the group SA[a..e] (all equal on their first h symbols) by the rank
// of the rotation h symbols on, and gives each part its own last slot as its
// rank. Parts of one are marked sorted (-1) in SA. Returns how many rotations
// are left in parts of more than one.
template <class Idx>
Idx split_group(Idx *SA, Idx *ISA, const factor_spans<Idx> &spans, Idx a, Idx e, Idx n,
                 int64_t h) {
  // Every key is read before any rank of the group changes: a rotation may
  // lead to another member of the same group. Keys are parked in the
  // members' own ranks, flagged with the sign bit (ranks are slots, never
  // negative; flagged ones still compare in the order of their keys), and a
  // flagged rank read as a key stands for the group's rank e.
  constexpr Idx kParked = std::numeric_limits<Idx>::min();
  for (Idx j = a; j <= e; ++j) {
    // Groups are short and the ranks are read at random: fetch the key of a
    // rotation some slots on, whichever group it is in (a stale slot of a
    // sorted run only costs a useless fetch).
    if (j < n - kRankAhead) {
      const Idx y = SA[j + kRankAhead];
      if (y >= 0) __builtin_prefetch(ISA + spans.ahead(y, h));
    }
    const Idx r = SA[j];
    Idx key = ISA[spans.ahead(r, h)];
    if (key < 0) key = e;
    ISA[r] = key | kParked;
  }
  std::sort(SA + a, SA + e + 1, [ISA](Idx x, Idx y) { return ISA[x] < ISA[y]; });
  Idx left = 0;
  for (Idx j = e; j >= a;) {
    const Idx key = ISA[SA[j]], last = j;
    for (; j >= a && ISA[SA[j]] == key; --j) ISA[SA[j]] = last;
    if (last - j == 1)
      SA[last] = -1;
    else
      left += last - j;
  }
  return left;
}

// Calls visit(a, e) for every group of more than one rotation, in order,
// and merges the runs of sorted slots it passes over into one mark each
// (SA[start] = -length), so that later passes skip them in one step.
template <class Idx, class Visit>
void for_each_open_group(Idx *SA, const Idx *ISA, Idx n, Visit visit) {
  Idx run = -1;  // start of the sorted run being crossed
  for (Idx i = 0; i < n;) {
    if (i < n - kRankAhead) {
      const Idx y = SA[i + kRankAhead];
      if (y >= 0) __builtin_prefetch(ISA + y);
    }
    const Idx x = SA[i];
    if (x < 0) {
      if (run < 0) run = i;
      i -= x;
      continue;
    }
    if (run >= 0) SA[run] = run - i;
    run = -1;
    const Idx e = ISA[x];
    visit(i, e);
    i = e + 1;
  }
  if (run >= 0) SA[run] = run - n;
}

// Progress of the passes, reported as the level's scans report theirs (as a
// length done, after every kScanReport rotations). How many passes a string
// takes is not known ahead, so each pass moves the length done by half of
// what is left, in step with the rotations it has visited, and never leaves
// it below the rotations settled in groups of one.
class doubling_meter {
 public:
  explicit doubling_meter(int64_t n) : on_(t_progress && n >= kScanReport), n_(n) {}
  // A pass over open groups holding this many rotations begins.
  void pass(int64_t open) {
    base_ = done_;
    open_ = open > 0 ? open : 1;
    visited_ = 0;
    next_ = kScanReport;
  }
  void visited(int64_t rotations) {
    if (!on_) return;
    visited_ += rotations;
    if (visited_ < next_) return;
    next_ = visited_ + kScanReport;
    report(base_ + (n_ - base_) * std::min(visited_, open_) / (2 * open_));
  }
  // The pass has ended with this many rotations left in open groups.
  void passed(int64_t left) { report(std::max(base_ + (n_ - base_) / 2, n_ - left)); }
  void finished() { report(n_); }

 private:
  void report(int64_t done) {
    if (!on_ || done <= done_) return;
    progress_scanned(4 * (done - done_));  // four scans' worth of slots make the length
    done_ = done;
  }
  bool on_;
  int64_t n_, base_ = 0, done_ = 0, open_ = 1, visited_ = 0, next_ = 0;
};

}  // namespace

template <class Idx>
int32_t sort_rotations_by_doubling(Idx *SA, Idx *ISA, const uint8_t *factor_bits, Idx n,
                                   int64_t work_limit) {
  factor_spans<Idx> spans(factor_bits, n);
  if (!spans.build()) return BWTS_ERROR_MEMORY;
  // Groups equal on `known` symbols after each pass. Rotations of factors
  // of lengths a and b that agree on a + b symbols agree for ever (they are
  // powers of one word), so past twice the longest factor what is left
  // together is equal.
  const int64_t enough = 2 * (int64_t)spans.longest();
  int64_t work = 0;  // rotations of the groups split so far
  int64_t open = n;  // rotations in open groups, at most
  doubling_meter meter(n);
  for (int64_t known = 1; known < enough; known *= 2) {
    int64_t split = 0, left = 0;  // in this pass
    meter.pass(open);
    for_each_open_group(SA, ISA, n, [&](Idx a, Idx e) {
      if (work_limit > 0 && work > work_limit) return;  // the groups left stay whole
      work += e - a + 1;
      split += e - a + 1;
      left += split_group(SA, ISA, spans, a, e, n, known);
      meter.visited(e - a + 1);
    });
    if (split == 0) break;
    // With a limit, a pass that leaves more than three quarters of its
    // rotations in groups shows long repeats (text shares 60 % or less):
    // stop rather than pass over them again and again - unless the passes
    // still to come, each over those groups at most, stay within the
    // limit. Many short factors (a collection's strings) end in few
    // passes, and what their last passes leave is mostly equal rotations.
    if (work_limit > 0 && work > work_limit) return kDoublingStopped;
    if (work_limit > 0 && 4 * left > 3 * split) {
      int64_t passes = 0;
      for (int64_t h = 2 * known; h < enough; h *= 2) ++passes;
      if (work + left * passes > work_limit) return kDoublingStopped;
    }
    meter.passed(left);
    open = left;
  }
  // Equal rotations take their slots in any order.
  for_each_open_group(SA, ISA, n, [&](Idx a, Idx e) {
    for (Idx j = a; j <= e; ++j) ISA[SA[j]] = j;
  });
  for (Idx r = 0; r < n; ++r) SA[ISA[r]] = r;
  meter.finished();
  return BWTS_OK;
}

#define BWTS_DOUBLING(Idx)                                                                 \
  template int32_t sort_rotations_by_doubling<Idx>(Idx *, Idx *, const uint8_t *, Idx, int64_t);
BWTS_FORWARD_WIDTHS(BWTS_DOUBLING, BWTS_NO_WIDTH)
#undef BWTS_DOUBLING

}  // namespace bwts

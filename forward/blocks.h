// Block scans: a stretch of the byte level's filed first pass, taken by a
// team of threads. A block is the next stretch of slots the scan would
// visit, all filled when it starts, whose entries all induce outside it.
// Each thread reads its share of the block - the entry, its predecessor,
// the part that predecessor goes to - into a cache and counts per part; the
// counts, summed over the threads in order, give each thread where its
// entries go and the run each part's last entry belonged to; then each
// thread places its own. Only the sums run on one thread, at a cost per
// part, not per entry; the result is the scan's, entry for entry.
#ifndef BWTS_FORWARD_BLOCKS_H
#define BWTS_FORWARD_BLOCKS_H

#include <cstddef>
#include <cstdint>

#include "forward/forward.h"
#include "forward/slots.h"
#include "lib/parts.h"
#include "lib/team.h"

namespace bwts {

// The parts of the byte level's filed pass: two per byte value.
constexpr int kBlockParts = 512;

template <class Idx, class Word>
class filed_blocks {
 public:
  // Takes its caches and tables from room (bytes no scan reads meanwhile);
  // on() is false when the team has one thread or the room is too small for
  // shares worth the barriers.
  filed_blocks(team &tm, const slot_marks<Idx, Word> &S, Word *SA, uint8_t *room,
               size_t room_bytes)
      : team_(tm), S_(S), SA_(SA) {
    const int threads = tm.size();
    if (threads < 2) return;
    const size_t per_thread = room_bytes / (size_t)threads;
    const size_t tables = 2 * kBlockParts * sizeof(Idx) + 64;
    if (per_thread <= tables) return;
    int64_t share = (int64_t)((per_thread - tables) / (sizeof(Word) + sizeof(uint16_t)));
    if (share > g_blocks.share) share = g_blocks.share;
    if (share < 1 || share * threads < g_blocks.least) return;
    share_ = (Idx)share;
    for (int t = 0; t < threads; ++t) {
      uint8_t *at = room + per_thread * (size_t)t;
      at += (64 - reinterpret_cast<uintptr_t>(at) % 64) % 64;  // Idx tables first: aligned
      thread_[t].first = reinterpret_cast<Idx *>(at);
      thread_[t].second = thread_[t].first + kBlockParts;
      thread_[t].pos = reinterpret_cast<Word *>(thread_[t].second + kBlockParts);
      thread_[t].part = reinterpret_cast<uint16_t *>(thread_[t].pos + share);
    }
  }

  bool on() const { return share_ > 0; }
  // Most slots one block takes, and fewest worth taking as one.
  Idx most() const { return share_ * (Idx)team_.size(); }
  Idx least() const { return (Idx)g_blocks.least; }

  // Runs the entries in slots [lo, hi) through the scan, upwards (Up) or
  // downwards, as the scan would one by one: entry(e, i, &p) gives the
  // predecessor p that slot i's entry e induces and its part x, whose head
  // and last run are hl[2x] and hl[2x+1]; upwards the head moves up after
  // each entry placed, downwards down before. d counts the runs: an entry's
  // mark adds to it before it is placed (MarkFirst) or after.
  template <bool Up, bool MarkFirst, class Entry>
  void run(Idx lo, Idx hi, Idx *hl, Idx &d, Entry entry) {
    const int threads = team_.size();
    const Idx len = hi - lo;
    auto bounds = [&](int t, Idx *a, Idx *b) {
      const Idx s0 = part_start(len, t, threads), s1 = part_start(len, t + 1, threads);
      *a = Up ? lo + s0 : hi - s1;
      *b = Up ? lo + s1 : hi - s0;
    };
    team_.run([&](int t) {
      share_state &my = thread_[t];
      Idx a, b;
      bounds(t, &a, &b);
      Idx *count = my.first, *last = my.second;
      for (int x = 0; x < kBlockParts; ++x) count[x] = 0;
      Word *pos = my.pos;
      uint16_t *part = my.part;
      Idx runs = 0;
      auto take = [&](Idx i) {
        const Word e = SA_[i];
        const bool mark = S_.marked(e, i);
        Idx p;
        const int x = entry(e, i, &p);
        if (MarkFirst) runs += mark;
        ++count[x];
        last[x] = runs;
        if (!MarkFirst) runs += mark;
        *pos++ = static_cast<Word>(p);
        *part++ = (uint16_t)(x << 1 | mark);
      };
      if (Up) {
        for (Idx i = a; i < b; ++i) {
          if (i + kAhead < b) __builtin_prefetch(source_ahead(i + kAhead));
          take(i);
        }
      } else {
        for (Idx i = b - 1; i >= a; --i) {
          if (i - kAhead >= a) __builtin_prefetch(source_ahead(i - kAhead));
          take(i);
        }
      }
      my.runs = runs;
    });
    // Per part, the threads' heads in order, and the run each thread finds
    // last placed there.
    Idx start[kMaxThreads];
    for (int t = 0; t < threads; ++t) {
      start[t] = d;
      d += thread_[t].runs;
    }
    for (int x = 0; x < kBlockParts; ++x) {
      Idx head = hl[2 * x], last = hl[2 * x + 1];
      for (int t = 0; t < threads; ++t) {
        Idx &count = thread_[t].first[x], &tlast = thread_[t].second[x];
        const Idx c = count, l = tlast;
        count = head;
        tlast = last;
        if (c) {
          head = Up ? head + c : head - c;
          last = start[t] + l;
        }
      }
      hl[2 * x] = head;
      hl[2 * x + 1] = last;
    }
    team_.run([&](int t) {
      share_state &my = thread_[t];
      Idx *head = my.first, *last = my.second;
      const Word *pos = my.pos;
      const uint16_t *part = my.part;
      const Idx n = part_start(len, t + 1, threads) - part_start(len, t, threads);
      Idx runs = start[t];
      for (Idx k = 0; k < n; ++k) {
        const int x = part[k] >> 1;
        if (MarkFirst) runs += part[k] & 1;
        const Idx at = Up ? head[x]++ : --head[x];
        S_.put_shared(at, static_cast<Idx>(pos[k]), last[x] != runs);
        last[x] = runs;
        if (!MarkFirst) runs += part[k] & 1;
      }
    });
  }

  // The text, whose bytes before the entries ahead are fetched; set by the
  // caller.
  // The text and its length, for the fetches ahead; set by the caller.
  const uint8_t *text = nullptr;
  Idx text_end = 0;

 private:
  static constexpr Idx kAhead = 64;
  const uint8_t *source_ahead(Idx i) const {
    const Idx j = S_.pos(i);
    return text + (j > 0 ? j - 1 : 0);
  }

  struct share_state {
    Idx *first = nullptr;   // counts per part, then heads
    Idx *second = nullptr;  // last run per part, thread's own, then the one before it
    Word *pos = nullptr;    // the cache: predecessors, in scan order
    uint16_t *part = nullptr;  // their parts, shifted, and the entries' marks
    Idx runs = 0;
  };

  team &team_;
  slot_marks<Idx, Word> S_;
  Word *SA_;
  Idx share_ = 0;
  share_state thread_[kMaxThreads];
};

// The same for the scans of the last pass: one head per byte value, no
// runs; entries that induce nothing take no place in the cache. A block is a
// run of filled slots: every slot a scan writes is empty until then (the
// S-scan's seeds are cleared first), so no entry of a block lands inside it.
template <class Idx, class Word>
class bucket_blocks {
 public:
  bucket_blocks(team &tm, Word *SA, uint8_t *room, size_t room_bytes) : team_(tm), SA_(SA) {
    const int threads = tm.size();
    if (threads < 2) return;
    const size_t per_thread = room_bytes / (size_t)threads;
    const size_t tables = 256 * sizeof(Idx) + 64;
    if (per_thread <= tables) return;
    int64_t share = (int64_t)((per_thread - tables) / (sizeof(Word) + 1));
    if (share > g_blocks.share) share = g_blocks.share;
    if (share < 1 || share * threads < g_blocks.least) return;
    share_ = (Idx)share;
    for (int t = 0; t < threads; ++t) {
      uint8_t *at = room + per_thread * (size_t)t;
      at += (64 - reinterpret_cast<uintptr_t>(at) % 64) % 64;
      thread_[t].heads = reinterpret_cast<Idx *>(at);
      thread_[t].pos = reinterpret_cast<Word *>(thread_[t].heads + 256);
      thread_[t].sym = reinterpret_cast<uint8_t *>(thread_[t].pos + share);
    }
  }

  bool on() const { return share_ > 0; }

  // End of the run of filled slots from slot i, below n, at most a block's
  // worth: a block when it is at least least() long. n may be the end of
  // the scan's stretch, so that the progress reports do not depend on the
  // threads.
  template <class Empty>
  Idx extent(Idx i, Idx n, Empty empty) const {
    const Idx most = share_ * (Idx)team_.size();
    const Idx cap = n - i > most ? i + most : n;
    Idx e = i;
    while (e < cap && !empty(SA_[e])) ++e;
    return e;
  }
  Idx least() const { return (Idx)g_blocks.least; }

  // Start of the run of filled slots down from slot i, not below lowest
  // (the stretch's), at most a block's worth.
  template <class Empty>
  Idx extent_down(Idx i, Idx lowest, Empty empty) const {
    const Idx most = share_ * (Idx)team_.size();
    const Idx cap = i + 1 - lowest > most ? i + 1 - most : lowest;
    Idx e = i;
    while (e >= cap && !empty(SA_[e])) --e;
    return e + 1;
  }

  // Runs the slots [lo, hi) through a scan, upwards (Up, the L-scan) or
  // downwards: entry(i, e, &p) gives the byte value of the predecessor p
  // that slot i's entry e induces, or -1, and may write slot i (its own);
  // B[a] is the head of bucket a, moving up after a place or down before.
  // placed(t, p) follows each place at slot t (outside the block).
  template <bool Up, class Entry, class Placed>
  void run(Idx lo, Idx hi, Idx *B, Entry entry, Placed placed) {
    const int threads = team_.size();
    const Idx len = hi - lo;
    team_.run([&](int t) {
      share_state &my = thread_[t];
      const Idx s0 = part_start(len, t, threads), s1 = part_start(len, t + 1, threads);
      Idx *count = my.heads;
      for (int x = 0; x < 256; ++x) count[x] = 0;
      Word *pos = my.pos;
      uint8_t *sym = my.sym;
      auto take = [&](Idx i) {
        Idx p;
        const int x = entry(i, SA_[i], &p);
        if (x < 0) return;
        ++count[x];
        *pos++ = static_cast<Word>(p);
        *sym++ = (uint8_t)x;
      };
      if (Up) {
        const Idx a = lo + s0, b = lo + s1;
        for (Idx i = a; i < b; ++i) {
          if (i + kAhead < b) prefetch_source(i + kAhead);
          take(i);
        }
      } else {
        const Idx a = hi - s1, b = hi - s0;
        for (Idx i = b - 1; i >= a; --i) {
          if (i - kAhead >= a) prefetch_source(i - kAhead);
          take(i);
        }
      }
      my.cached = pos - my.pos;
    });
    for (int x = 0; x < 256; ++x) {
      Idx head = B[x];
      for (int t = 0; t < threads; ++t) {
        Idx &c = thread_[t].heads[x];
        const Idx here = head;
        head = Up ? head + c : head - c;
        c = here;
      }
      B[x] = head;
    }
    team_.run([&](int t) {
      share_state &my = thread_[t];
      Idx *head = my.heads;
      const Word *pos = my.pos;
      const uint8_t *sym = my.sym;
      for (Idx k = 0; k < my.cached; ++k) {
        const Idx at = Up ? head[sym[k]]++ : --head[sym[k]];
        SA_[at] = pos[k];
        placed(at, static_cast<Idx>(pos[k]));
      }
    });
  }

  // The text and its length, for the fetches ahead; set by the caller.
  const uint8_t *text = nullptr;
  Idx text_end = 0;

 private:
  static constexpr Idx kAhead = 64;
  // The text before the entry at slot i (any value there: flagged, kept,
  // a byte already emitted, only fetches on it).
  void prefetch_source(Idx i) const {
    const Idx j = static_cast<Idx>(SA_[i]);
    if (j > 0 && j <= text_end) __builtin_prefetch(text + j - 1);
  }
  struct share_state {
    Idx *heads = nullptr;  // counts per bucket, then heads
    Word *pos = nullptr;
    uint8_t *sym = nullptr;
    Idx cached = 0;
  };
  team &team_;
  Word *SA_;
  Idx share_ = 0;
  share_state thread_[kMaxThreads];
};

}  // namespace bwts

#endif

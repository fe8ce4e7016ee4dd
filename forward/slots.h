// The slots of SA at the byte level, and the one-bit mark each may carry
// during a scan (a run of equal prefixes begins there, or the slot holds an
// LMS position that begins a name).
//
// Entries are of the index type itself, whose sign bit positions never use:
// it is the mark, and -1 an empty slot. Or they are uint32_t, for inputs of up
// to 2^32 - 1 bytes in 4 bytes per byte: every value but the largest is a
// position then, so the marks live in a bit vector of their own, one bit per
// slot, and the largest value is the empty slot. The scans are written once
// over the two.
#ifndef BWTS_FORWARD_SLOTS_H
#define BWTS_FORWARD_SLOTS_H

#include <cstdint>
#include <limits>
#include <type_traits>

namespace bwts {

// Levels below the byte level have at most n/2 positions, below 2^31 even
// when the byte level's entries are unsigned: they run on the signed type of
// the entries' width, which borrows the sign bit again.
template <class Idx, class Word>
using lower_index = typename std::conditional<std::is_signed<Word>::value, Idx,
                                              typename std::make_signed<Word>::type>::type;

template <class Word>
constexpr Word kEmptySlot = std::is_signed<Word>::value ? Word(-1) : std::numeric_limits<Word>::max();

// An empty slot. For signed entries any negative one: the scans that test it
// meet no marked entry, or take a marked one for what it stands for.
template <class Word>
inline bool slot_empty(Word e) {
  if constexpr (std::is_signed<Word>::value)
    return e < 0;
  else
    return e == kEmptySlot<Word>;
}

template <class Idx, class Word, bool = std::is_signed<Word>::value>
class slot_marks;

// Signed entries: the mark is the sign bit.
template <class Idx, class Word>
class slot_marks<Idx, Word, true> {
  static_assert(std::is_same<Idx, Word>::value, "signed entries are of the index type");
  static constexpr Idx kFlag = std::numeric_limits<Idx>::min();
  static constexpr Idx kMask = std::numeric_limits<Idx>::max();

 public:
  slot_marks(Word *SA, uint8_t * /*no vector*/) : SA_(SA) {}
  // The entry e read from slot i: its position, and its mark. The scans on
  // signed entries alone call these without an instance.
  static Idx pos_of(Word e) { return e & kMask; }
  static bool marked(Word e, Idx /*i*/ = 0) { return e < 0; }
  // The entry for position p (or for a kept byte), with the mark when asked.
  static Word with_mark(Idx p, bool mark = true) { return p | (mark ? kFlag : Idx(0)); }
  // A marked entry's position, an empty slot (-1) left as it is.
  static Idx pos_or_empty(Word e) { return e < -1 ? e & kMask : e; }
  Idx pos(Idx i) const { return SA_[i] & kMask; }
  void put(Idx i, Idx p, bool mark) const { SA_[i] = p | (mark ? kFlag : Idx(0)); }
  // put, while other threads put into other slots: each slot is its own.
  void put_shared(Idx i, Idx p, bool mark) const { put(i, p, mark); }
  void mark(Idx i) const { SA_[i] |= kFlag; }

 private:
  Word *SA_;
};

// Unsigned entries: the marks in a vector of one bit per slot (zero-filled
// when the scans start), assigned with every entry written, so that a slot
// written again loses its old mark.
template <class Idx, class Word>
class slot_marks<Idx, Word, false> {
 public:
  slot_marks(Word *SA, uint8_t *bits) : SA_(SA), bits_(bits) {}
  static Idx pos_of(Word e) { return (Idx)e; }
  bool marked(Word /*e*/, Idx i) const { return (bits_[i >> 3] >> (i & 7)) & 1; }
  Idx pos(Idx i) const { return (Idx)SA_[i]; }
  void put(Idx i, Idx p, bool mark) const {
    SA_[i] = (Word)p;
    uint8_t &b = bits_[i >> 3];
    b = (uint8_t)((b & ~(1u << (i & 7))) | ((unsigned)mark << (i & 7)));
  }
  void mark(Idx i) const { bits_[i >> 3] |= (uint8_t)(1u << (i & 7)); }
  // put, while other threads put into other slots: neighbouring slots share
  // a byte of marks, which is changed atomically.
  void put_shared(Idx i, Idx p, bool mark) const {
    SA_[i] = (Word)p;
    uint8_t *b = bits_ + (i >> 3);
    const uint8_t bit = (uint8_t)(1u << (i & 7));
    if (mark)
      __atomic_fetch_or(b, bit, __ATOMIC_RELAXED);
    else
      __atomic_fetch_and(b, (uint8_t)~bit, __ATOMIC_RELAXED);
  }

 private:
  Word *SA_;
  uint8_t *bits_;
};

}  // namespace bwts

#endif

// Internal steps of the forward transform, exposed for the library's own tests.
//
// T is the string of one sorting level: bytes at the top level, names below
// it; the routines are templates over that symbol type and over the index
// type Idx (int32_t, or int64_t for inputs of 2^31 bytes and more). Names are
// of the index type: a level's names are positions of the level above.
#ifndef BWTS_FORWARD_FORWARD_H
#define BWTS_FORWARD_FORWARD_H

#include <cstddef>
#include <cstdint>

#include "lib/parts.h"

namespace bwts {

// The widths the library is built for, listed once for every file's explicit
// instantiations: X(Idx) for each index type, whose entries are of that type
// at every level, and U(Idx, Word) for the byte level on unsigned entries
// (its levels below run on the signed type of Word's width, listed in X).
#define BWTS_FORWARD_WIDTHS(X, U) X(int32_t) X(int64_t) U(int64_t, uint32_t)
#define BWTS_NO_WIDTH(...)

// Whether the n bytes at a and the n bytes at b share any byte. Compared as
// integers: the buffers are the caller's and need not lie in one object.
inline bool buffers_overlap(const void *a, const void *b, uint64_t n) {
  const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y + (uintptr_t)n && y < x + (uintptr_t)n;
}

// Lyndon factorisation of T[0..n), n >= 1. Returns a zero-filled bit vector of
// n+1 bits (allocated through the seam) with the start of every factor set,
// where a factor is a maximal run w^m of one Lyndon word, plus the sentinel
// bit n; or nullptr when the allocation fails.
template <class Idx>
uint8_t *lyndon_factorize(const uint8_t *T, Idx n);

// Cyclic S/L types of every position into stype_bits (n bits, zero-filled),
// starts of uniform factors (one symbol repeated) into uniform_bits (n+1 bits,
// zero-filled; the sentinel bit n is set). Both span bits_alloc_bytes(n)
// bytes: type bits are stored a word at a time. Needs n >= 1 and bits 0 and n of
// factor_bits set.
template <class Sym, class Idx>
void bwts_classify(const Sym *T, Idx n, const uint8_t *factor_bits,
                   uint8_t *stype_bits, uint8_t *uniform_bits);

// The same bits for the positions [a, b) alone, so that threads can share a
// level: a is a multiple of 64, b one too or n, and the bits outside are not
// touched (the words are the range's own). The sentinel bit n is left to the
// caller. Types inside a run of equal symbols that crosses b are found by
// looking past b.
template <class Sym, class Idx>
void bwts_classify_range(const Sym *T, Idx n, const uint8_t *factor_bits,
                         uint8_t *stype_bits, uint8_t *uniform_bits, Idx a, Idx b);

// Fewest positions a thread takes in one sweep or pass of the forward (plain
// and collection): below that, starting it costs more than it saves, and the
// whole level runs the one-thread path. A variable so that tests and fuzzers
// reach the threaded forward on small inputs; set only while no transform
// runs.
extern int64_t g_min_forward_per_thread;

// Threads that pay for a sweep over n positions, at most threads. A sweep's
// parts are cut at multiples of 64 positions (part_start's align), so that
// they own whole words of every bit vector.
inline int sweep_threads(int64_t n, int threads) {
  return useful_parts(n, g_min_forward_per_thread, threads);
}

// One induced-sorting pass: from LMS positions standing at their bucket ends
// (every other slot of SA[0..n) negative), fills SA[0..n) with all positions.
// C holds the symbol counts when it is a separate array from B; when C == B
// the pass recounts the symbols itself before each scan. The types of the
// entries' neighbours follow from the symbols, the factor starts and where an
// entry stands in its bucket, so the type bits are not needed.
// What the right-to-left scan leaves behind besides the order: nothing; the
// sign bit set on every LMS entry (first pass of a level, so that the LMS
// positions are picked out without testing bits); or, in the last pass of the
// top level, the output bytes, into the output buffer or over SA.
// to_work_marked emits as to_work, and hands the rows of marked rotations
// (a collection's strings) to a marked_rows, which bwts_induce and
// bwts_sort_core then take in place of U.
enum class emit_mode { none, mark_lms, to_output, to_work, to_work_marked };

// The rotations whose rows are wanted, one bit per position, and what takes
// them: record(context, position, row) is called once for each, after the
// row's byte is written over its slot of SA, and may write that slot again
// (the scans read it no more). The marked rotations are few (one a string):
// an indirect call each costs little.
struct marked_rows {
  const uint8_t *bits;
  void (*record)(void *context, int64_t position, int64_t row);
  void *context;
};

// Word, the type of SA's entries, is Idx or, at the byte level of inputs up
// to 2^32 - 1 bytes, uint32_t (forward/slots.h).
// threads and room as for bwts_induce_names_filed below: bytes only.
template <class Sym, class Idx, class Word = Idx>
void bwts_induce(const Sym *T, Word *SA, Idx *C, Idx *B,
                 const uint8_t *factor_bits, const uint8_t *uniform_bits, Idx n, Idx k,
                 emit_mode emit = emit_mode::none, uint8_t *U = nullptr, int threads = 1,
                 uint8_t *room = nullptr, size_t room_bytes = 0);

// The first pass of a level, naming the LMS substrings as it sorts them.
// On entry the LMS positions stand at their bucket ends as for bwts_induce,
// the lowest of each bucket flagged with the sign bit, every other slot -1;
// C and B as for bwts_induce, last k entries of scratch. Returns m, the number
// of LMS positions: they stand in SA[n-m, n) in sorted order, an entry
// flagged where a name begins (the lowest always); *names gets the number of
// names. Two LMS positions share a name exactly when their substrings, up to
// and including the next LMS position (cyclically, within the factor), are
// equal. SA[0, n-m) is scrap.
template <class Sym, class Idx>
Idx bwts_induce_names(const Sym *T, Idx *SA, Idx *C, Idx *B, const uint8_t *factor_bits,
                      const uint8_t *uniform_bits, Idx n, Idx k, Idx *last, Idx *names);

// The same for bytes, with every entry filed by its predecessor's type so
// that each scan meets only the entries that induce in it. Uniform factors
// take no part (no LMS substring reaches them); lms_count and ls_count give
// per symbol the LMS positions and the L-type positions after an S-type one
// outside uniform factors. On entry only the seeds matter: the other slots
// may hold anything. With unsigned entries (Word), the flags are bits of
// marks, one per slot, and the seeds' bits must be set as they would be.
// threads: the most threads the scans may use, in blocks (forward/blocks.h)
// whose caches take room, room_bytes bytes that nothing reads during the
// pass; the result is the same for every count.
template <class Idx, class Word>
Idx bwts_induce_names_filed(const uint8_t *T, Word *SA, uint8_t *marks, const Idx *C,
                            const Idx *lms_count, const Idx *ls_count,
                            const uint8_t *factor_bits, Idx n, Idx *names, int threads = 1,
                            uint8_t *room = nullptr, size_t room_bytes = 0);

// Sizes of the block scans: the most entries one thread takes in a block,
// and the fewest a stretch of a scan needs to be taken in blocks (shorter
// ones the calling thread scans alone, as the barriers would cost more).
// Tests lower both, so that small inputs cross many blocks.
struct block_sizes {
  int64_t share;
  int64_t least;
};
extern block_sizes g_blocks;

// The same for a level of names, whose tables take room of the caller's: per
// name c, end[c] is where its bucket ends (it begins at end[c-1], or 0),
// seeds[c] where its LMS positions begin (end[c] less their count), and
// ls_begin[c] where the entries after an L-type predecessor begin (the
// bucket's start plus its L-type positions after an S-type one, outside
// uniform factors); hl, 4k entries, is scratch. On entry the seeds stand as
// for bwts_induce_names, every other slot -1.
template <class Idx>
Idx bwts_induce_names_filed_at(const Idx *T, Idx *SA, const Idx *end, const Idx *seeds,
                               const Idx *ls_begin, Idx *hl, const uint8_t *factor_bits, Idx n,
                               Idx k, Idx *names);

// Sorts all positions of T[0..n) (symbols in [0, k)) by the omega-order of
// their rotations within their factors into SA[0..n), using SA[n..n+fs) as
// spare space; factor_bits must span bits_alloc_bytes(n) bytes (whole
// words). Recurses inside SA on a reduced string when needed. Returns BWTS_OK,
// or BWTS_ERROR_MEMORY when an allocation fails at any depth (everything released).
// With emit, the final pass also writes the byte before each rotation, into
// U or over SA (then SA holds the output bytes, not the order); nothing is
// emitted before the last allocation has succeeded.
// threads: the most threads the sweeps over the level may use; the result is
// the same for every count, and 1 keeps everything on the calling thread.
// Word: the type of SA's entries; uint32_t (with Idx int64_t, bytes only)
// takes inputs up to 2^32 - 1 bytes in 4 bytes per position (slots.h).
template <class Sym, class Idx, class Word = Idx>
int32_t bwts_sort_core(const Sym *T, Word *SA, const uint8_t *factor_bits,
                       Idx fs, Idx n, Idx k,
                       emit_mode emit = emit_mode::none, uint8_t *U = nullptr,
                       int threads = 1);

// Sorts the rotations of a string of n names within its factors (factor_bits
// as for bwts_sort_core) by prefix doubling, for reduced strings that have no
// room for a bucket table or that have many names for their length. On entry SA[0..n)
// holds the positions grouped by first name, groups in order, a group of one
// marked -1 (sorted), and ISA[p] is the slot of the last member of p's group;
// the string itself is not read. Leaves the sorted order in SA[0..n) (equal
// rotations in any order) and ISA clobbered (the sign bit of each rank is
// borrowed). Allocates n/16 bytes or less.
// Returns BWTS_OK or BWTS_ERROR_MEMORY; or, with work_limit > 0,
// kDoublingStopped once the groups split in all passes so far hold more than
// work_limit rotations, or a pass leaves more than three quarters of the
// rotations it split in groups (long repeats need many passes): then ISA[p]
// is the last slot of a group that lies inside p's first-name group, and SA
// is scrap.
constexpr int32_t kDoublingStopped = 1;
template <class Idx>
int32_t sort_rotations_by_doubling(Idx *SA, Idx *ISA, const uint8_t *factor_bits, Idx n,
                                   int64_t work_limit = 0);

// How the reduced strings of names are sorted (tests force the last two):
// automatic - by the recursive induced sort, or by doubling when the bucket
//   table would need more than a small heap block, or when there are many
//   names for the positions (then doubling is quicker, within a bound on its
//   work);
// by_doubling - every reduced string by doubling, to the end;
// doubling_stopped - every reduced string by doubling, stopped after the
//   first group and finished by the induced sort.
enum class name_sort { automatic, by_doubling, doubling_stopped };
extern name_sort g_name_sort;

// Whether the first pass at the name levels is filed where its tables fit
// (tests turn it off to run the scans over every slot).
extern bool g_filed_names;

// Why a reduced string of m positions with d names, sorted by a level of n
// positions with fs spare slots, goes by doubling under the automatic rule.
enum class doubling_reason { none, memory, speed };
doubling_reason reduced_sort_by_doubling(int64_t n, int64_t fs, int64_t m, int64_t d);

// The forward transforms behind the entry points, which have checked the
// arguments (threads 0 or more) and installed the progress sink. Word is the
// type of SA's entries: Idx, or uint32_t with Idx int64_t. They return
// BWTS_OK, BWTS_ERROR_MEMORY or, when the progress callback asked them to
// stop, a failure with the sink marked cancelled.
template <class Idx, class Word>
int32_t forward_transform(const uint8_t *T, uint8_t *U, Word *SA, Idx n, int32_t threads);
// lengths and rows of count strings, n bytes in all.
template <class Idx, class Word>
int32_t collection_forward(const uint8_t *T, const Idx *lengths, Idx count, Idx n, uint8_t *U,
                           Idx *rows, Word *SA, int32_t threads);

}  // namespace bwts

#endif

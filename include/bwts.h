/*
 * bwts.h - bijective Burrows-Wheeler transform of a byte string, and its inverse.
 *
 * The forward transform cuts the input into its Lyndon factorisation, sorts the
 * rotations of all factors together in omega-order (rotations compare as their
 * infinite repetitions) and emits the last byte of every rotation in that order.
 * There is no primary index: the output is exactly as long as the input, and
 * every byte string is the transform of exactly one byte string, so both
 * directions accept any input. The collection forms transform a set of strings
 * together (the extended transform) and give each string's row.
 *
 * Usable from C and C++. Every function is reentrant and may run on several
 * threads at once: it keeps no state between calls and touches nothing but its
 * arguments and its own allocations (and, for the length of a call with a
 * progress callback, a pointer to it kept for the calling thread).
 *
 * Four operations - forward, inverse, collection forward, collection inverse -
 * come in three widths, named by the caller's work array:
 *   (none)  int32_t work entries, int32_t lengths: inputs below 2^31 bytes;
 *   _u32    uint32_t work entries, int64_t lengths: up to 2^32 - 1 bytes in
 *           4 bytes per byte;
 *   64      int64_t work entries and lengths: any size, 8 bytes per byte.
 * Every width gives the same output on the same input. Each operation and
 * width has one entry point ending in _ex that takes a bwts_params (threads,
 * progress report, cancellation); the older names below them are the same
 * calls with fixed parameters.
 */
#ifndef BWTS_H
#define BWTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BWTS_VERSION_MAJOR 1
#define BWTS_VERSION_MINOR 1
#define BWTS_VERSION_PATCH 0
#define BWTS_VERSION_STRING "1.1.0"

/* Marks the entry points: the only symbols a shared build exports. */
#ifndef BWTS_API
#if defined(__GNUC__) || defined(__clang__)
#define BWTS_API __attribute__((visibility("default")))
#else
#define BWTS_API
#endif
#endif

/*
 * Status codes returned by the entry points. With a length of 0 every buffer
 * pointer may be null (an empty std::vector's data()): the call returns
 * BWTS_OK and touches nothing.
 */
#define BWTS_OK 0                 /* success */
#define BWTS_ERROR_ARGUMENT (-1)  /* an argument the call cannot take: see each call */
#define BWTS_ERROR_MEMORY (-2)    /* work memory could not be allocated */
#define BWTS_ERROR_CANCELLED (-3) /* the progress callback asked the call to stop */

/*
 * Progress of a long transform, for callers that show it, and a way to stop.
 *
 * With a callback in its bwts_params, a call runs
 * progress(user, phase, level, length) as each phase starts, on the calling
 * thread, from inside the call:
 *   BWTS_PHASE_FACTOR   forward: cutting the input into Lyndon factors;
 *                       level 0, length n. The collection forward: rotating
 *                       each string to its least rotation and ordering the
 *                       strings by their roots, which stands for it.
 *   BWTS_PHASE_SORT     forward: sorting the rotations, one call per level of
 *                       recursion; level 0 sorts the n input bytes, level k + 1
 *                       the `length` names level k reduced its string to.
 *   BWTS_PHASE_SORT_UP  forward: the way back up - level `level` (of `length`
 *                       symbols) orders all its rotations from the sorted level
 *                       below; one call per level that had one below, deepest
 *                       first, after the last BWTS_PHASE_SORT.
 *   BWTS_PHASE_SORT_SCAN forward: how far the level being sorted has come,
 *                       for most levels of 2 Mi (2^21) symbols and more; called
 *                       again each time its scans have passed about 2 Mi more
 *                       slots, with `level` that of the last BWTS_PHASE_SORT
 *                       or BWTS_PHASE_SORT_UP and `length` the level's work
 *                       done so far, counted in its symbols: rising, up to the
 *                       level's length, reached when the level is sorted. A
 *                       level is scanned twice on the way down and twice on the
 *                       way back up, so one with a level below reaches half its
 *                       length before that level starts, and continues from
 *                       there after its BWTS_PHASE_SORT_UP.
 *   BWTS_PHASE_EMIT     forward: writing out the transformed bytes (and the
 *                       collection's rows); level 0, length n.
 *   BWTS_PHASE_INVERSE  inverse: the whole inverse transform; level 0, length n.
 *   BWTS_PHASE_WALK     inverse: the walk through the cycles, the longest part
 *                       of large inputs (1 KiB and more); called again about
 *                       every million rows with `length` the rows walked so
 *                       far, 0 up to below n, estimated from the calling
 *                       thread's share when there are several threads. The
 *                       collection inverse counts the rows of all its walks
 *                       together (for strings of 16 KiB and more, a pass over
 *                       every segment and one over theirs), scaled to n.
 * Inputs of 0 or 1 bytes in all, and calls refused for their arguments,
 * report nothing. Later versions may add phases: ignore a phase you do not
 * know. The callback must not free or touch the buffers; it may call the
 * library (such nested calls report only to their own callbacks).
 *
 * It returns 0 to go on. Any other value cancels the call: no more reports
 * are made, and the call returns BWTS_ERROR_CANCELLED as soon as it reaches
 * a point where it can stop, having released everything it allocated. The
 * forward transforms stop at the next phase or level of the sort (a level's
 * scans run to their end) and before BWTS_PHASE_EMIT's pass: T is then as it
 * was (even in place), a collection's rows untouched, the work array holds
 * partial work, and U's bytes outside T are unspecified (with separate
 * buffers the last level's scans write the output as they go). The inverse
 * transforms stop before they start when cancelled at BWTS_PHASE_INVERSE,
 * with nothing touched; cancelled during their walk, they finish it and
 * return BWTS_ERROR_CANCELLED with the output and the work array unspecified.
 */
#define BWTS_PHASE_FACTOR 1
#define BWTS_PHASE_SORT 2
#define BWTS_PHASE_EMIT 3
#define BWTS_PHASE_INVERSE 4
#define BWTS_PHASE_SORT_UP 5
#define BWTS_PHASE_WALK 6
#define BWTS_PHASE_SORT_SCAN 7

typedef int (*bwts_progress_cb)(void *user, int32_t phase, int32_t level, int64_t length);

/*
 * bwts_params - how an _ex call runs. A NULL pointer in its place means
 * BWTS_PARAMS_INIT. Start from BWTS_PARAMS_INIT and set what you need:
 *   bwts_params p = BWTS_PARAMS_INIT;
 *   p.threads = 0;
 *
 * size:     sizeof(bwts_params) as the caller compiled it (the initialiser
 *           sets it). Later versions only add fields at the end: a library
 *           reads the first `size` bytes and gives any field past them its
 *           default, so a caller built against an older header keeps
 *           working. The call returns BWTS_ERROR_ARGUMENT, with nothing
 *           touched, when size is smaller than the struct of version 1.1
 *           (the first, with the four fields below), above 1024, or when a
 *           byte past the fields this library knows is not 0 (a setting it
 *           cannot honour).
 * threads:  how many threads to use at most; 0 means one per core this
 *           process may run on, 1 (the default) the calling thread alone, and
 *           a negative count is BWTS_ERROR_ARGUMENT. At most 64 are used, and
 *           small inputs use fewer (see each call). The output is byte for
 *           byte the same for every count, and no call fails for lack of
 *           threads: a thread that cannot be started leaves its share to the
 *           calling thread. Threads are POSIX threads: a C program links with
 *           -lbwts (and -pthread where the C library keeps them apart).
 * progress: the callback described above, or NULL (the default) for none.
 * user:     passed to progress as it is.
 */
typedef struct bwts_params {
  uint32_t size;
  int32_t threads;
  bwts_progress_cb progress;
  void *user;
} bwts_params;

#define BWTS_PARAMS_INIT {sizeof(bwts_params), 1, 0, 0}

/*
 * bwts_forward_ex() - forward bijective BWT of T[0..n) into U[0..n).
 *
 * T:  the n input bytes.
 * U:  the n output bytes. U may be T itself (in-place transform), may overlap T
 *     at another address, or may be disjoint from it; the result is the same.
 * SA: caller-supplied work array of n int32_t, not overlapping T or U. Its
 *     content on entry does not matter. On success it holds, for n >= 2:
 *       - disjoint buffers: the sorted order of the rotations (SA[h] is the
 *         start of the h-th smallest rotation, within its Lyndon factor);
 *       - U == T: the input bytes as they were before the call (0..255);
 *       - overlapping buffers: the output bytes (0..255).
 *     For n <= 1 SA is not touched.
 * n:  number of bytes, 0 or more.
 * params: threads and progress, or NULL for the defaults. Sweeps shorter than
 *     about 4 Mi positions per thread use fewer threads than asked.
 *
 * Returns BWTS_OK (0); BWTS_ERROR_ARGUMENT (-1) when T, U or SA is null and n
 * is positive, n is negative or params is refused, with nothing touched;
 * BWTS_ERROR_MEMORY (-2) when work memory cannot be allocated, in which case
 * T and U are untouched (even in place), SA holds partial work and everything
 * allocated has been released; BWTS_ERROR_CANCELLED (-3) as described above.
 *
 * Time: a linear-time induced sort, except for the reduced problems (m
 * positions) sorted by prefix doubling: those with many names for their length,
 * with a bound on the work, O(m log m), after which the induced sort finishes
 * what is left; and, rarely, those with more distinct names than SA has
 * spare room for their counters (for example two-byte units drawn from wide
 * ranges), O(m log^2 m) at worst. Besides the caller's buffers it allocates
 * at most about 0.75 n bytes, on every input: bit vectors and small tables.
 * Threads allocate nothing more.
 */
BWTS_API int32_t bwts_forward_ex(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                                 const bwts_params *params);

/*
 * bwts_forward_u32_ex() - bwts_forward_ex() for inputs of up to 2^32 - 1
 * bytes in 4 bytes per byte.
 *
 * The same contract, with n an int64_t from 0 to 2^32 - 1 (UINT32_MAX), and
 * BWTS_ERROR_ARGUMENT above, and SA an array of n uint32_t; on success SA
 * holds what bwts_forward_ex() leaves there, as unsigned values. Meant for
 * inputs of 2^31 bytes and more, where the int32_t form refuses and the
 * int64_t one needs twice the work array. The sign bit that the int32_t form
 * borrows from each entry while it sorts lives in a bit vector of n/8 bytes
 * instead, for the first pass over the bytes, so it allocates at most about
 * n/8 bytes more (the measured peaks are tabled in the README, under "Size
 * and memory").
 */
BWTS_API int32_t bwts_forward_u32_ex(const uint8_t *T, uint8_t *U, uint32_t *SA, int64_t n,
                                     const bwts_params *params);

/*
 * bwts_forward64_ex() - bwts_forward_ex() for inputs of any length.
 *
 * The same contract with SA an array of n int64_t and n an int64_t. The bit
 * vectors and the per-name table are as above, with the table's counters
 * 64-bit.
 */
BWTS_API int32_t bwts_forward64_ex(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n,
                                   const bwts_params *params);

/*
 * bwts_inverse_ex() - inverse bijective BWT of input[0..n) into output[0..n).
 *
 * input:  the n transformed bytes; any byte string is valid.
 * output: the n restored bytes. It may be the same buffer as input; other
 *         overlaps are not supported.
 * work:   caller-supplied work array of n int32_t, not overlapping the byte
 *         buffers. For n >= 2 every entry is -1 on success; for n <= 1 it is
 *         not touched.
 * n:      number of bytes, 0 or more.
 * params: threads and progress, or NULL for the defaults. Inputs of less than
 *         about 4 MiB per thread use fewer threads than asked (one below
 *         8 MiB): starting a thread costs more than its share saves there.
 *
 * Returns BWTS_OK (0); BWTS_ERROR_ARGUMENT (-1) when a pointer is null and n
 * is positive, n is negative or params is refused, with nothing touched; or
 * BWTS_ERROR_CANCELLED (-3) as described above. Never fails on content and
 * never fails for lack of memory: its small private tables (about n/11 bytes
 * of samples and symbol tables, up to n/16 more of cycle records, and 49 KiB
 * of staging room, 48 KiB more per thread) speed it up, and without them it
 * falls back to a slower walk that needs none.
 *
 * Runs in O(n) time.
 */
BWTS_API int32_t bwts_inverse_ex(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n,
                                 const bwts_params *params);

/*
 * bwts_inverse_u32_ex() - bwts_inverse_ex() for inputs of up to 2^32 - 1
 * bytes in 4 bytes per byte.
 *
 * The same contract, with n an int64_t from 0 to 2^32 - 1 and work an array
 * of n uint32_t (every entry UINT32_MAX on success for n >= 2). A walked row
 * is marked with the one value no row can take, 2^32 - 1, so the walk keeps no
 * sign bit. Its private tables are those of bwts_inverse_ex(), in 32-bit
 * words but for the 64-bit staging positions, with room for a cycle record
 * per sampled row taken in the same block before the walk: about n/6 bytes in
 * all, and 49 KiB per thread. It takes one row a step, where the int32_t form
 * on one thread takes two below 2^29 bytes when the input has few symbol
 * pairs (text) and its work array outgrows the cache: there it is the
 * slower of the two.
 */
BWTS_API int32_t bwts_inverse_u32_ex(const uint8_t *input, uint8_t *output, uint32_t *work,
                                     int64_t n, const bwts_params *params);

/*
 * bwts_inverse64_ex() - bwts_inverse_ex() for inputs of any length.
 *
 * The same contract, with n an int64_t and a work array of n int64_t (every
 * entry -1 on success for n >= 2). The private tables take twice the room per
 * sample and per cycle, about n/6 bytes and up to n/8 more.
 */
BWTS_API int32_t bwts_inverse64_ex(const uint8_t *input, uint8_t *output, int64_t *work,
                                   int64_t n, const bwts_params *params);

/*
 * Collections: the extended transform of count strings, which sorts every
 * rotation of every string together in omega-order and emits the last byte of
 * each. A string u^k that is a power has k copies of each rotation of u, and
 * an empty string has none. The output does not depend on the order of the
 * strings and holds no separators: n bytes for strings of n bytes in all.
 *
 * bwts_collection_forward_ex() - the extended transform.
 *
 * T:       the strings, one after another: n bytes, n the sum of lengths.
 * lengths: count lengths, each 0 or more.
 * count:   number of strings, 0 or more.
 * U:       the n output bytes. U may be T itself, may overlap it at another
 *          address, or may be disjoint from it.
 * rows:    count entries: on success rows[i] is a row of U holding the
 *          rotation that starts at the first byte of string i (where several
 *          rows hold equal rotations, any one of them), 0 for an empty string.
 *          It must not overlap the other buffers.
 * SA:      caller-supplied work array of n int32_t, overlapping nothing else;
 *          its content on entry does not matter and on return is unspecified.
 * params:  threads and progress, or NULL for the defaults. The sort and the
 *          pass over the rows are shared.
 *
 * Returns BWTS_OK (0); BWTS_ERROR_ARGUMENT (-1) when lengths or rows is null
 * with count > 0, T, U or SA is null with n > 0, count or a length is
 * negative, the lengths add up to 2^31 or more, or params is refused, with
 * nothing touched; BWTS_ERROR_MEMORY (-2) when work memory cannot be
 * allocated, or BWTS_ERROR_CANCELLED (-3), with T as it was (even in place),
 * U's other bytes unspecified (the strings are laid out there for the sort),
 * and everything allocated released. rows is as it was when the call stops
 * at its first progress report (BWTS_PHASE_FACTOR) or cannot allocate its
 * own tables, which it does before writing anything; when it stops later,
 * in the sort or at a later report, rows is unspecified (it holds the
 * transform's table of strings from the layout on).
 *
 * Time: that of bwts_forward_ex() on n bytes, plus a pass over the strings to
 * rotate each to its least rotation, a sort of the strings by their Lyndon
 * roots, and three passes over the sorted rows. Besides the caller's buffers
 * it allocates three bit vectors (n/8 bytes each, one of them released
 * before the sort), n/128 words, one byte per nonempty string, n bytes
 * while the strings are laid out when SA has no room for them past the
 * strings, and, when U overlaps T, a word per 64 strings; with what
 * bwts_forward_ex() allocates beside them during the sort.
 */
BWTS_API int32_t bwts_collection_forward_ex(const uint8_t *T, const int32_t *lengths,
                                            int32_t count, uint8_t *U, int32_t *rows,
                                            int32_t *SA, const bwts_params *params);

/*
 * bwts_collection_forward_u32_ex(), bwts_collection_forward64_ex() - the
 * same for larger collections: lengths, rows and count as int64_t, and SA an
 * array of n uint32_t (the lengths and count add up to at most 2^32 - 1:
 * string numbers and positions share the work array's range) or of n
 * int64_t (any sum).
 */
BWTS_API int32_t bwts_collection_forward_u32_ex(const uint8_t *T, const int64_t *lengths,
                                                int64_t count, uint8_t *U, int64_t *rows,
                                                uint32_t *SA, const bwts_params *params);
BWTS_API int32_t bwts_collection_forward64_ex(const uint8_t *T, const int64_t *lengths,
                                              int64_t count, uint8_t *U, int64_t *rows,
                                              int64_t *SA, const bwts_params *params);

/*
 * bwts_collection_inverse_ex() - the strings back from the extended transform.
 *
 * input:   the n transformed bytes.
 * lengths: count lengths, as given to the forward transform.
 * rows:    count rows, as the forward transform gave them; the row of an
 *          empty string is not read.
 * count:   number of strings.
 * output:  the n bytes of the strings in their original order. It may be the
 *          same buffer as input; other overlaps are not supported.
 * work:    caller-supplied work array of n int32_t, overlapping nothing else;
 *          its content on return is unspecified.
 * params:  threads and progress, or NULL for the defaults. The walks are
 *          shared by runs of whole strings, about 4 MiB of them per thread
 *          at least (one thread below 8 MiB).
 *
 * Returns BWTS_OK (0); BWTS_ERROR_ARGUMENT (-1), with nothing touched, when
 * lengths or rows is null with count > 0, a byte buffer or work is null with
 * n > 0, count or a length is negative, the lengths add up to 2^31 or more,
 * the row of a nonempty string is not in [0, n), or params is refused; or
 * BWTS_ERROR_CANCELLED (-3) as described above. Any other input gives some
 * strings of the given lengths: with rows and lengths from the forward
 * transform of the same strings, those strings. Strings of 16 KiB and more
 * are spelled by segments between sampled rows, each walked once and staged
 * in the output, with tables of about n/12 bytes (n/7 for the 64-bit forms)
 * and a few words per such string, and on one thread, where the plain
 * inverse takes two rows a step, its pair table (512 KiB, 768 KiB for the
 * 64-bit forms); when those cannot be allocated, or the rows are not a
 * forward transform's, they are spelled one byte at a time instead, more
 * slowly. Runs in O(n) time.
 */
BWTS_API int32_t bwts_collection_inverse_ex(const uint8_t *input, const int32_t *lengths,
                                            const int32_t *rows, int32_t count, uint8_t *output,
                                            int32_t *work, const bwts_params *params);

/*
 * bwts_collection_inverse_u32_ex(), bwts_collection_inverse64_ex() - the
 * same for larger collections: lengths, rows and count as int64_t, and work
 * an array of n uint32_t (the lengths add up to at most 2^32 - 1) or of n
 * int64_t (any sum).
 */
BWTS_API int32_t bwts_collection_inverse_u32_ex(const uint8_t *input, const int64_t *lengths,
                                                const int64_t *rows, int64_t count,
                                                uint8_t *output, uint32_t *work,
                                                const bwts_params *params);
BWTS_API int32_t bwts_collection_inverse64_ex(const uint8_t *input, const int64_t *lengths,
                                              const int64_t *rows, int64_t count,
                                              uint8_t *output, int64_t *work,
                                              const bwts_params *params);

/*
 * bwts_version() - the version of the library actually linked, as
 * "MAJOR.MINOR.PATCH"; BWTS_VERSION_STRING is the one compiled against.
 */
BWTS_API const char *bwts_version(void);

/*
 * The older names, kept for the programs that use them. Each is its _ex form:
 *   plain          params NULL (one thread, no progress);
 *   _mt            threads as given;
 *   _progress      the callback as given, on one thread (or threads as given
 *                  for _mt_progress).
 * They return what the _ex form returns, in the width of their lengths.
 * Their callbacks return nothing, so they never cancel; the int32_t
 * forms' callback gets its length as int32_t.
 */
typedef void (*bwts_progress_fn)(void *user, int32_t phase, int32_t level, int32_t length);
typedef void (*bwts_progress64_fn)(void *user, int32_t phase, int32_t level, int64_t length);

BWTS_API int32_t bwts_forward(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n);
BWTS_API int32_t bwts_forward_mt(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                                 int32_t threads);
BWTS_API int32_t bwts_forward_progress(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                                       bwts_progress_fn progress, void *user);
BWTS_API int32_t bwts_forward_mt_progress(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                                          int32_t threads, bwts_progress_fn progress,
                                          void *user);
BWTS_API int64_t bwts_forward_u32(const uint8_t *T, uint8_t *U, uint32_t *SA, int64_t n);
BWTS_API int64_t bwts_forward_u32_mt(const uint8_t *T, uint8_t *U, uint32_t *SA, int64_t n,
                                     int32_t threads);
BWTS_API int64_t bwts_forward_u32_mt_progress(const uint8_t *T, uint8_t *U, uint32_t *SA,
                                              int64_t n, int32_t threads,
                                              bwts_progress64_fn progress, void *user);
BWTS_API int64_t bwts_forward64(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n);
BWTS_API int64_t bwts_forward64_mt(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n,
                                   int32_t threads);
BWTS_API int64_t bwts_forward64_progress(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n,
                                         bwts_progress64_fn progress, void *user);
BWTS_API int64_t bwts_forward64_mt_progress(const uint8_t *T, uint8_t *U, int64_t *SA,
                                            int64_t n, int32_t threads,
                                            bwts_progress64_fn progress, void *user);

BWTS_API int32_t bwts_inverse(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n);
BWTS_API int32_t bwts_inverse_mt(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n,
                                 int32_t threads);
BWTS_API int32_t bwts_inverse_progress(const uint8_t *input, uint8_t *output, int32_t *work,
                                       int32_t n, bwts_progress_fn progress, void *user);
BWTS_API int32_t bwts_inverse_mt_progress(const uint8_t *input, uint8_t *output, int32_t *work,
                                          int32_t n, int32_t threads, bwts_progress_fn progress,
                                          void *user);
BWTS_API int64_t bwts_inverse_u32(const uint8_t *input, uint8_t *output, uint32_t *work,
                                  int64_t n);
BWTS_API int64_t bwts_inverse_u32_mt(const uint8_t *input, uint8_t *output, uint32_t *work,
                                     int64_t n, int32_t threads);
BWTS_API int64_t bwts_inverse_u32_mt_progress(const uint8_t *input, uint8_t *output,
                                              uint32_t *work, int64_t n, int32_t threads,
                                              bwts_progress64_fn progress, void *user);
BWTS_API int64_t bwts_inverse64(const uint8_t *input, uint8_t *output, int64_t *work, int64_t n);
BWTS_API int64_t bwts_inverse64_mt(const uint8_t *input, uint8_t *output, int64_t *work,
                                   int64_t n, int32_t threads);
BWTS_API int64_t bwts_inverse64_mt_progress(const uint8_t *input, uint8_t *output,
                                            int64_t *work, int64_t n, int32_t threads,
                                            bwts_progress64_fn progress, void *user);

BWTS_API int32_t bwts_collection_forward(const uint8_t *T, const int32_t *lengths, int32_t count,
                                         uint8_t *U, int32_t *rows, int32_t *SA);
BWTS_API int32_t bwts_collection_forward_mt(const uint8_t *T, const int32_t *lengths,
                                            int32_t count, uint8_t *U, int32_t *rows,
                                            int32_t *SA, int32_t threads);
BWTS_API int32_t bwts_collection_forward_mt_progress(const uint8_t *T, const int32_t *lengths,
                                                     int32_t count, uint8_t *U, int32_t *rows,
                                                     int32_t *SA, int32_t threads,
                                                     bwts_progress_fn progress, void *user);
BWTS_API int64_t bwts_collection_forward64(const uint8_t *T, const int64_t *lengths,
                                           int64_t count, uint8_t *U, int64_t *rows,
                                           int64_t *SA);
BWTS_API int64_t bwts_collection_forward64_mt(const uint8_t *T, const int64_t *lengths,
                                              int64_t count, uint8_t *U, int64_t *rows,
                                              int64_t *SA, int32_t threads);
BWTS_API int64_t bwts_collection_forward64_mt_progress(const uint8_t *T, const int64_t *lengths,
                                                       int64_t count, uint8_t *U, int64_t *rows,
                                                       int64_t *SA, int32_t threads,
                                                       bwts_progress64_fn progress, void *user);

BWTS_API int32_t bwts_collection_inverse(const uint8_t *input, const int32_t *lengths,
                                         const int32_t *rows, int32_t count, uint8_t *output,
                                         int32_t *work);
BWTS_API int32_t bwts_collection_inverse_mt(const uint8_t *input, const int32_t *lengths,
                                            const int32_t *rows, int32_t count, uint8_t *output,
                                            int32_t *work, int32_t threads);
BWTS_API int32_t bwts_collection_inverse_mt_progress(const uint8_t *input, const int32_t *lengths,
                                                     const int32_t *rows, int32_t count,
                                                     uint8_t *output, int32_t *work,
                                                     int32_t threads, bwts_progress_fn progress,
                                                     void *user);
BWTS_API int64_t bwts_collection_inverse64(const uint8_t *input, const int64_t *lengths,
                                           const int64_t *rows, int64_t count, uint8_t *output,
                                           int64_t *work);
BWTS_API int64_t bwts_collection_inverse64_mt(const uint8_t *input, const int64_t *lengths,
                                              const int64_t *rows, int64_t count,
                                              uint8_t *output, int64_t *work, int32_t threads);
BWTS_API int64_t bwts_collection_inverse64_mt_progress(const uint8_t *input,
                                                       const int64_t *lengths,
                                                       const int64_t *rows, int64_t count,
                                                       uint8_t *output, int64_t *work,
                                                       int32_t threads,
                                                       bwts_progress64_fn progress, void *user);

#ifdef __cplusplus
}
#endif

#endif /* BWTS_H */

/*
 * bwts.h - bijective Burrows-Wheeler transform of a byte string, and its inverse.
 *
 * The forward transform cuts the input into its Lyndon factorisation, sorts the
 * rotations of all factors together in omega-order (rotations compare as their
 * infinite repetitions) and emits the last byte of every rotation in that order.
 * There is no primary index: the output is exactly as long as the input, and
 * every byte string is the transform of exactly one byte string, so both
 * directions accept any input.
 *
 * Usable from C and C++. Every function is reentrant and may run on several
 * threads at once (and the _mt ones start threads of their own): it keeps no
 * state between calls and touches nothing but its arguments and its own
 * allocations (the _progress variants keep a pointer to
 * their callback for the calling thread, for the length of the call).
 *
 * Lengths and work arrays are signed 32-bit (int32_t) in the plain entry
 * points, which take inputs below 2^31 bytes; the ones named ...64 take
 * int64_t lengths and work arrays, 8 bytes per input byte instead of 4, for
 * inputs of any size. Both give the same output on the same input.
 */
#ifndef BWTS_H
#define BWTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BWTS_VERSION_MAJOR 1
#define BWTS_VERSION_MINOR 0
#define BWTS_VERSION_PATCH 0
#define BWTS_VERSION_STRING "1.0.0"

/* Marks the entry points: the only symbols a shared build exports. */
#ifndef BWTS_API
#if defined(__GNUC__) || defined(__clang__)
#define BWTS_API __attribute__((visibility("default")))
#else
#define BWTS_API
#endif
#endif

/*
 * Status codes returned by the entry points. With n = 0 every pointer may be
 * null (an empty std::vector's data()): the call returns BWTS_OK and touches
 * nothing.
 */
#define BWTS_OK 0                /* success */
#define BWTS_ERROR_ARGUMENT (-1) /* a null pointer with n > 0, or a negative length */
#define BWTS_ERROR_MEMORY (-2)   /* work memory could not be allocated */

/*
 * bwts_forward() - forward bijective BWT of T[0..n) into U[0..n).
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
 *
 * Returns BWTS_OK (0); BWTS_ERROR_ARGUMENT (-1) when T, U or SA is null and n
 * is positive, or n is negative, with nothing touched; BWTS_ERROR_MEMORY (-2) when work memory cannot
 * be allocated, in which case T and U are untouched (even in place), SA holds
 * partial work and everything allocated has been released.
 *
 * Time: a linear-time induced sort, except for the reduced problems (m
 * positions) sorted by prefix doubling: those with many names for their length,
 * with a bound on the work, O(m log m), after which the induced sort finishes
 * what is left; and, rarely, those with more distinct names than SA has
 * spare room for their counters (for example two-byte units drawn from wide
 * ranges), O(m log^2 m) at worst. Besides the caller's buffers it allocates
 * at most about 0.75 n bytes, on every input: bit vectors and small tables.
 */
BWTS_API int32_t bwts_forward(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n);

/*
 * bwts_forward64() - bwts_forward() for inputs of any length.
 *
 * The same contract with SA an array of n int64_t and n an int64_t. The bit
 * vectors and the per-name table are as above, with the table's counters
 * 64-bit. Returns BWTS_OK, BWTS_ERROR_ARGUMENT or BWTS_ERROR_MEMORY.
 */
BWTS_API int64_t bwts_forward64(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n);

/*
 * bwts_forward_mt(), bwts_forward64_mt() - bwts_forward() and
 * bwts_forward64() on several threads.
 *
 * The same arguments, contracts and results as the plain forms, and output
 * byte for byte the same for every thread count, plus:
 * threads: how many threads to use at most; 0 means one per core this process
 *          may run on, 1 runs the plain form on the calling thread alone.
 *          Short sweeps use fewer threads than asked (about 64 Ki positions
 *          per thread, the final copy of the output included), and at most
 *          64 are used.
 *
 * Returns BWTS_ERROR_ARGUMENT (-1) also when threads is negative. Allocates
 * nothing more than the plain forms, and never fails for lack of threads: a
 * thread that cannot be started leaves its share to the calling thread.
 */
BWTS_API int32_t bwts_forward_mt(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                                 int32_t threads);
BWTS_API int64_t bwts_forward64_mt(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n,
                                   int32_t threads);

/*
 * bwts_inverse() - inverse bijective BWT of input[0..n) into output[0..n).
 *
 * input:  the n transformed bytes; any byte string is valid.
 * output: the n restored bytes. It may be the same buffer as input; other
 *         overlaps are not supported.
 * work:   caller-supplied work array of n int32_t, not overlapping the byte
 *         buffers. For n >= 2 every entry is -1 on return; for n <= 1 it is not
 *         touched.
 * n:      number of bytes, 0 or more.
 *
 * Returns BWTS_OK (0), or BWTS_ERROR_ARGUMENT (-1) when a pointer is null and
 * n is positive, or n is negative, with nothing touched. Never fails on content and never fails
 * for lack of memory: its small private tables (about n/11 bytes of samples
 * and symbol tables, up to n/16 more of cycle records, and 49 KiB of staging
 * room) speed it up, and without them it falls back to a slower walk that
 * needs none.
 *
 * Runs in O(n) time.
 */
BWTS_API int32_t bwts_inverse(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n);

/*
 * bwts_inverse_mt() - bwts_inverse() on several threads.
 *
 * The same arguments, contracts and results as bwts_inverse(), and output
 * byte for byte the same for every thread count, plus:
 * threads: how many threads to use at most; 0 means one per core this process
 *          may run on, 1 runs bwts_inverse() on the calling thread alone.
 *          Small inputs use fewer threads than asked (below 1 KiB, or about
 *          64 KiB per thread, more do not pay), and at most 64 are used.
 *
 * Returns BWTS_ERROR_ARGUMENT (-1) also when threads is negative. Never fails
 * for lack of memory or of threads: a thread that cannot be started leaves
 * its share to the calling thread. Its private tables grow by 48 KiB of
 * staging room per thread. Threads are POSIX threads; a C program links with
 * -lbwts (and -pthread where the C library keeps them apart).
 */
BWTS_API int32_t bwts_inverse_mt(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n,
                                 int32_t threads);

/*
 * bwts_inverse64(), bwts_inverse64_mt() - bwts_inverse() and bwts_inverse_mt()
 * for inputs of any length, 2^31 bytes and more included.
 *
 * The same arguments, contracts and results, with n and the return value as
 * int64_t and a work array of n int64_t (every entry -1 on return for
 * n >= 2). Below 2^31 bytes the output is byte for byte that of the 32-bit
 * entry points, which are faster there (half the work array). The private
 * tables take twice the room per sample and per cycle, about n/6 bytes and up
 * to n/8 more; without them the slower walk still needs none. Their _progress
 * forms are below.
 */
BWTS_API int64_t bwts_inverse64(const uint8_t *input, uint8_t *output, int64_t *work, int64_t n);
BWTS_API int64_t bwts_inverse64_mt(const uint8_t *input, uint8_t *output, int64_t *work,
                                   int64_t n, int32_t threads);

/*
 * bwts_forward_u32(), bwts_forward_u32_mt() - bwts_forward() and
 * bwts_forward_mt() for inputs of up to 2^32 - 1 bytes in 4 bytes per byte.
 *
 * The same contracts, with n an int64_t from 0 to 2^32 - 1 (UINT32_MAX) and SA
 * an array of n uint32_t; the output is byte for byte that of the other
 * forms, and on success SA holds what bwts_forward() leaves there, as
 * unsigned values. Meant for inputs of 2^31 bytes and more, where the 32-bit
 * forms refuse and the 64-bit ones need twice the work array; any length in
 * the range is taken. The sign bit that the 32-bit forms borrow from each
 * entry while they sort lives in a bit vector of n/8 bytes instead, for the
 * first pass over the bytes, so the forms allocate at most about n/8 bytes
 * more than bwts_forward() (the measured peaks are tabled in the README,
 * under "Size and memory").
 *
 * Returns BWTS_OK, BWTS_ERROR_MEMORY, or BWTS_ERROR_ARGUMENT (also when n is
 * 2^32 or more, or threads is negative), as int64_t.
 */
BWTS_API int64_t bwts_forward_u32(const uint8_t *T, uint8_t *U, uint32_t *SA, int64_t n);
BWTS_API int64_t bwts_forward_u32_mt(const uint8_t *T, uint8_t *U, uint32_t *SA, int64_t n,
                                     int32_t threads);

/*
 * bwts_inverse_u32(), bwts_inverse_u32_mt() - bwts_inverse() and
 * bwts_inverse_mt() for inputs of up to 2^32 - 1 bytes in 4 bytes per byte.
 *
 * The same contracts, with n an int64_t from 0 to 2^32 - 1 and work an array
 * of n uint32_t (every entry UINT32_MAX on return for n >= 2); the output is
 * byte for byte that of the other forms. A walked row is marked with the one
 * value no row can take, 2^32 - 1, so the walk keeps no sign bit. Its private
 * tables are those of bwts_inverse(), in 32-bit words but for the 64-bit
 * staging positions, with room for a cycle record per sampled row taken in
 * the same block before the walk: about n/6 bytes in all, and 49 KiB per
 * thread; without them it takes the slower walk that needs none from the
 * start, and it never fails for lack of memory. It takes one row a step,
 * where bwts_inverse() on one thread takes two below 2^29 bytes when the
 * input has few symbol pairs (text) and its work array outgrows the cache:
 * there it is the slower of the two.
 *
 * Returns BWTS_OK, or BWTS_ERROR_ARGUMENT (also when n is 2^32 or more, or
 * threads is negative), as int64_t.
 */
BWTS_API int64_t bwts_inverse_u32(const uint8_t *input, uint8_t *output, uint32_t *work,
                                  int64_t n);
BWTS_API int64_t bwts_inverse_u32_mt(const uint8_t *input, uint8_t *output, uint32_t *work,
                                     int64_t n, int32_t threads);

/*
 * Progress of a long transform, for callers that show it.
 *
 * The _progress entry points do exactly what bwts_forward() and bwts_inverse()
 * do, with the same arguments, results and contracts, and call
 * progress(user, phase, level, length) as each phase starts, on the calling
 * thread, from inside the call:
 *   BWTS_PHASE_FACTOR   forward: cutting the input into Lyndon factors;
 *                       level 0, length n.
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
 *   BWTS_PHASE_EMIT     forward: writing out the transformed bytes; level 0.
 *   BWTS_PHASE_INVERSE  inverse: the whole inverse transform; level 0.
 *   BWTS_PHASE_WALK     inverse: the walk through the cycles, the longest part
 *                       of large inputs (1 KiB and more); called again about
 *                       every million rows with `length` the rows walked so
 *                       far, 0 up to below n, estimated from the calling
 *                       thread's share when there are several threads.
 * Inputs of 0 or 1 bytes, and calls refused for their arguments, report
 * nothing. Later versions may add phases: ignore a phase you do not know.
 * progress may be NULL. It must not free or touch the buffers; it may call the
 * library (such nested calls report nothing).
 */
#define BWTS_PHASE_FACTOR 1
#define BWTS_PHASE_SORT 2
#define BWTS_PHASE_EMIT 3
#define BWTS_PHASE_INVERSE 4
#define BWTS_PHASE_SORT_UP 5
#define BWTS_PHASE_WALK 6
#define BWTS_PHASE_SORT_SCAN 7

typedef void (*bwts_progress_fn)(void *user, int32_t phase, int32_t level, int32_t length);

BWTS_API int32_t bwts_forward_progress(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                                       bwts_progress_fn progress, void *user);
BWTS_API int32_t bwts_inverse_progress(const uint8_t *input, uint8_t *output, int32_t *work,
                                       int32_t n, bwts_progress_fn progress, void *user);

/* The 64-bit entry points report through a callback with a 64-bit length. */
typedef void (*bwts_progress64_fn)(void *user, int32_t phase, int32_t level, int64_t length);

BWTS_API int64_t bwts_forward64_progress(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n,
                                         bwts_progress64_fn progress, void *user);

/* The threaded forward with progress: reports as above, always on the
 * calling thread; threads as in bwts_forward_mt(). */
BWTS_API int32_t bwts_forward_mt_progress(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                                          int32_t threads, bwts_progress_fn progress,
                                          void *user);
BWTS_API int64_t bwts_forward64_mt_progress(const uint8_t *T, uint8_t *U, int64_t *SA,
                                            int64_t n, int32_t threads,
                                            bwts_progress64_fn progress, void *user);

/* The threaded inverse with progress, both widths: reports as above, always
 * on the calling thread; threads as in bwts_inverse_mt(). */
BWTS_API int32_t bwts_inverse_mt_progress(const uint8_t *input, uint8_t *output, int32_t *work,
                                          int32_t n, int32_t threads, bwts_progress_fn progress,
                                          void *user);
BWTS_API int64_t bwts_inverse64_mt_progress(const uint8_t *input, uint8_t *output,
                                            int64_t *work, int64_t n, int32_t threads,
                                            bwts_progress64_fn progress, void *user);

/* The unsigned 32-bit forms with progress, through the 64-bit callback. */
BWTS_API int64_t bwts_forward_u32_mt_progress(const uint8_t *T, uint8_t *U, uint32_t *SA,
                                              int64_t n, int32_t threads,
                                              bwts_progress64_fn progress, void *user);
BWTS_API int64_t bwts_inverse_u32_mt_progress(const uint8_t *input, uint8_t *output,
                                              uint32_t *work, int64_t n, int32_t threads,
                                              bwts_progress64_fn progress, void *user);

/*
 * Collections: the extended transform of count strings, which sorts every
 * rotation of every string together in omega-order and emits the last byte of
 * each. A string u^k that is a power has k copies of each rotation of u, and
 * an empty string has none. The output does not depend on the order of the
 * strings and holds no separators: n bytes for strings of n bytes in all.
 *
 * bwts_collection_forward() - the extended transform.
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
 *
 * Returns BWTS_OK (0); BWTS_ERROR_ARGUMENT (-1) when lengths or rows is null
 * with count > 0, T, U or SA is null with n > 0, count or a length is
 * negative, or the lengths add up to 2^31 or more, with nothing touched; BWTS_ERROR_MEMORY (-2) when work memory cannot be
 * allocated, with T as it was (even in place), rows and U's other bytes
 * unspecified (rows holds the transform's table of strings, U the strings
 * laid out for the sort), and everything allocated released.
 *
 * Time: that of bwts_forward() on n bytes, plus a pass over the strings to
 * rotate each to its least rotation, a sort of the strings by their Lyndon
 * roots, and three passes over the sorted rows. Besides the caller's buffers
 * it allocates three bit vectors (n/8 bytes each, one of them released
 * before the sort), n/128 words, one byte per nonempty string, n bytes
 * while the strings are laid out when SA has no room for them past the
 * strings, and, when U overlaps T, a word per 64 strings; with what
 * bwts_forward() allocates beside them during the sort.
 */
BWTS_API int32_t bwts_collection_forward(const uint8_t *T, const int32_t *lengths, int32_t count,
                                         uint8_t *U, int32_t *rows, int32_t *SA);

/*
 * bwts_collection_inverse() - the strings back from the extended transform.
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
 *
 * Returns BWTS_OK (0), or BWTS_ERROR_ARGUMENT (-1), with nothing touched, when
 * lengths or rows is null with count > 0, a byte buffer or work is null with
 * n > 0, count or a length is negative, the lengths add up to 2^31 or more,
 * or the row of a nonempty string is not in [0, n). Any other
 * input gives some strings of the given lengths: with rows and lengths from
 * the forward transform of the same strings, those strings. Strings of
 * 16 KiB and more are spelled by segments between sampled rows, with tables
 * of about n/16 bytes (n/8 for the 64-bit forms) and a few words per such
 * string; when those cannot be allocated they are spelled one byte at a time
 * instead, more slowly. Runs in O(n) time.
 */
BWTS_API int32_t bwts_collection_inverse(const uint8_t *input, const int32_t *lengths,
                                         const int32_t *rows, int32_t count, uint8_t *output,
                                         int32_t *work);

/*
 * The same on several threads, and for collections of any size.
 *
 * The _mt forms take threads as bwts_forward_mt() does (0: one per core, 1:
 * the calling thread alone) and give byte for byte the results of the plain
 * forms; they return BWTS_ERROR_ARGUMENT also when threads is negative. The
 * forward's sort and pass over the rows, and the inverse's walks (by runs of
 * whole strings, about 64 KiB of them per thread at least), are shared.
 *
 * The ...64 forms take int64_t lengths, rows, count and work arrays, and
 * return int64_t; the lengths may add up to any size.
 */
BWTS_API int32_t bwts_collection_forward_mt(const uint8_t *T, const int32_t *lengths,
                                            int32_t count, uint8_t *U, int32_t *rows,
                                            int32_t *SA, int32_t threads);
BWTS_API int32_t bwts_collection_inverse_mt(const uint8_t *input, const int32_t *lengths,
                                            const int32_t *rows, int32_t count, uint8_t *output,
                                            int32_t *work, int32_t threads);
BWTS_API int64_t bwts_collection_forward64(const uint8_t *T, const int64_t *lengths,
                                           int64_t count, uint8_t *U, int64_t *rows,
                                           int64_t *SA);
BWTS_API int64_t bwts_collection_forward64_mt(const uint8_t *T, const int64_t *lengths,
                                              int64_t count, uint8_t *U, int64_t *rows,
                                              int64_t *SA, int32_t threads);
BWTS_API int64_t bwts_collection_inverse64(const uint8_t *input, const int64_t *lengths,
                                           const int64_t *rows, int64_t count, uint8_t *output,
                                           int64_t *work);
BWTS_API int64_t bwts_collection_inverse64_mt(const uint8_t *input, const int64_t *lengths,
                                              const int64_t *rows, int64_t count,
                                              uint8_t *output, int64_t *work, int32_t threads);

/*
 * The collection transforms with progress, both widths: the same arguments,
 * results and contracts as bwts_collection_forward_mt() and
 * bwts_collection_inverse_mt() (threads 1: the calling thread alone), and
 * reports as bwts_forward_progress() and bwts_inverse_progress() make them,
 * on the calling thread:
 *   forward: BWTS_PHASE_FACTOR (rotating each string to its least rotation
 *            and ordering the strings by their roots, which stands for the
 *            factorisation), the levels of BWTS_PHASE_SORT and
 *            BWTS_PHASE_SORT_UP, and BWTS_PHASE_EMIT (the pass that reads
 *            the bytes and the rows off the sorted order); length n.
 *   inverse: BWTS_PHASE_INVERSE with length n, then BWTS_PHASE_WALK at the
 *            start of the walk and about every million rows, with `length`
 *            its progress as rows of n, rising and below n: the rows of all
 *            its walks are counted together (for strings of 16 KiB and more,
 *            a pass over every segment and one over theirs), estimated from
 *            the calling thread's share.
 * Collections of 0 or 1 bytes in all, and calls refused for their
 * arguments, report nothing.
 */
BWTS_API int32_t bwts_collection_forward_mt_progress(const uint8_t *T, const int32_t *lengths,
                                                     int32_t count, uint8_t *U, int32_t *rows,
                                                     int32_t *SA, int32_t threads,
                                                     bwts_progress_fn progress, void *user);
BWTS_API int64_t bwts_collection_forward64_mt_progress(const uint8_t *T, const int64_t *lengths,
                                                       int64_t count, uint8_t *U, int64_t *rows,
                                                       int64_t *SA, int32_t threads,
                                                       bwts_progress64_fn progress, void *user);
BWTS_API int32_t bwts_collection_inverse_mt_progress(const uint8_t *input, const int32_t *lengths,
                                                     const int32_t *rows, int32_t count,
                                                     uint8_t *output, int32_t *work,
                                                     int32_t threads, bwts_progress_fn progress,
                                                     void *user);
BWTS_API int64_t bwts_collection_inverse64_mt_progress(const uint8_t *input,
                                                       const int64_t *lengths,
                                                       const int64_t *rows, int64_t count,
                                                       uint8_t *output, int64_t *work,
                                                       int32_t threads,
                                                       bwts_progress64_fn progress, void *user);

/*
 * bwts_version() - the version of the library actually linked, as
 * "MAJOR.MINOR.PATCH"; BWTS_VERSION_STRING is the one compiled against.
 */
BWTS_API const char *bwts_version(void);

#ifdef __cplusplus
}
#endif

#endif /* BWTS_H */

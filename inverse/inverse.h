// The inverse transforms behind the entry points, which have checked the
// arguments (threads 0 or more, work entries able to hold every row) and
// installed the progress sink. W is the type of the work array's entries: I,
// or uint32_t with I int64_t.
#ifndef BWTS_INVERSE_INVERSE_H
#define BWTS_INVERSE_INVERSE_H

#include <cstdint>

namespace bwts {

// Leaves every entry of work at its walked mark for n >= 2.
template <class I, class W>
void inverse_transform(const uint8_t *input, uint8_t *output, W *work, I n, int32_t threads);

// count strings of the given lengths, n bytes in all, each row in [0, n).
// Fewest sampled rows an inverse's thread takes, and fewest bytes a
// collection inverse's thread takes: with less, starting the thread costs
// more than its share saves. Variables so that tests and fuzzers reach the
// threaded walks on small inputs; set only while no transform runs.
extern int32_t g_min_samples_per_thread;
extern int64_t g_min_bytes_per_part;

template <class I, class W>
void collection_inverse(const uint8_t *input, const I *lengths, const I *rows, I count, I n,
                        uint8_t *output, W *work, int32_t threads);

}  // namespace bwts

#endif

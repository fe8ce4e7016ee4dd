// What every entry point does before and after the transform: read its
// bwts_params, check its arguments, install the progress sink, and turn a
// cancelled call's status into BWTS_ERROR_CANCELLED. Written once here for
// every operation and width.
#ifndef BWTS_API_CALL_H
#define BWTS_API_CALL_H

#include <cstddef>
#include <cstdint>
#include <limits>

#include "bwts.h"
#include "lib/progress.h"

namespace bwts {

// The settings of one call.
struct call_settings {
  int32_t threads;
  bwts_progress_cb progress;
  void *user;
};

// Reads params (NULL: the defaults) into *s. False when the caller's struct
// cannot be taken: see bwts_params in the header.
bool read_params(const bwts_params *params, call_settings *s);

// Most bytes a work array of W entries takes: rows run up to one below it,
// which leaves the largest value (or the sign bit) free as a mark.
template <class W>
constexpr int64_t most_bytes() {
  return (int64_t)std::numeric_limits<W>::max();
}

// Two byte buffers and a work array of n entries: with no bytes at all, none
// is needed (an empty vector's data() may be null).
template <class I, class W>
bool buffers_fit(const uint8_t *a, const uint8_t *b, const W *work, I n) {
  return n >= 0 && (int64_t)n <= most_bytes<W>() && (n == 0 || (a && b && work));
}

// A collection's lengths and rows: *n gets the sum of the lengths. False,
// *n untouched, when one is negative or the sum is more than W's work array
// can index.
template <class I, class W>
bool strings_fit(const I *lengths, const I *rows, I count, I *n) {
  if (count < 0 || (count > 0 && (!lengths || !rows))) return false;
  int64_t sum = 0;
  for (I i = 0; i < count; ++i) {
    if (lengths[i] < 0 || (int64_t)lengths[i] > most_bytes<W>() - sum) return false;
    sum += lengths[i];
  }
  *n = (I)sum;
  return true;
}

// The progress sink of one call, on the calling thread, for as long as the
// call runs; it restores the one of an enclosing call (a callback's own call
// to the library).
class progress_scope {
 public:
  explicit progress_scope(const call_settings &s)
      : sink_{s.progress, s.user, false, 0, {}, 0, 0}, saved_(t_progress) {
    t_progress = s.progress ? &sink_ : nullptr;
  }
  ~progress_scope() { t_progress = saved_; }
  progress_scope(const progress_scope &) = delete;
  progress_scope &operator=(const progress_scope &) = delete;

  // The call's status: whatever it returned, a call its callback cancelled
  // reports that.
  int32_t status(int32_t s) const { return sink_.cancelled ? BWTS_ERROR_CANCELLED : s; }

 private:
  progress_sink sink_;
  progress_sink *saved_;
};

}  // namespace bwts

#endif

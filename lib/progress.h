// Progress reports of the _progress entry points. The entry point installs a
// sink for the calling thread for the length of the call; the transforms note
// their phases through it and cost nothing when there is none.
#ifndef BWTS_LIB_PROGRESS_H
#define BWTS_LIB_PROGRESS_H

#include <cstdint>

#include "bwts.h"

namespace bwts {

// One of fn and fn64 is set: the 32-bit entry points report through fn, the
// 64-bit ones through fn64.
struct progress_sink {
  bwts_progress_fn fn;
  bwts_progress64_fn fn64;
  void *user;
  int32_t sort_level;  // levels of the sort are entered in order, one at a time
  // The length of each level entered: each is at most half the one above, so
  // a length names its level on the way back up.
  int64_t level_length[64];
};

extern thread_local progress_sink *t_progress;

void progress_report(int32_t phase, int64_t length);

inline void progress_note(int32_t phase, int64_t length) {
  if (t_progress) progress_report(phase, length);
}

}  // namespace bwts

#endif

// Progress reports of the _progress entry points. The entry point installs a
// sink for the calling thread for the length of the call; the transforms note
// their phases through it and cost nothing when there is none.
#ifndef BWTS_LIB_PROGRESS_H
#define BWTS_LIB_PROGRESS_H

#include <cstdint>

#include "bwts.h"

namespace bwts {

struct progress_sink {
  bwts_progress_fn fn;
  void *user;
  int32_t sort_level;  // levels of the sort are entered in order, one at a time
};

extern thread_local progress_sink *t_progress;

void progress_report(int32_t phase, int32_t length);

inline void progress_note(int32_t phase, int32_t length) {
  if (t_progress) progress_report(phase, length);
}

}  // namespace bwts

#endif

// Progress reports of the entry points that take a callback. The entry point
// installs a sink for the calling thread for the length of the call; the
// transforms note their phases through it and cost nothing when there is
// none. A callback that returns nonzero marks the sink cancelled: it is told
// nothing more, and the transforms stop where they check for it.
#ifndef BWTS_LIB_PROGRESS_H
#define BWTS_LIB_PROGRESS_H

#include <cstdint>

#include "bwts.h"

namespace bwts {

struct progress_sink {
  bwts_progress_cb fn;
  void *user;
  bool cancelled;
  int32_t sort_level;  // levels of the sort are entered in order, one at a time
  // The length of each level entered: each is at most half the one above, so
  // a length names its level on the way back up.
  int64_t level_length[64];
  // The level whose scans are running, from the last SORT or SORT_UP note:
  // its number, and the slots its scans have passed so far.
  int32_t scan_level;
  int64_t scanned;
};

extern thread_local progress_sink *t_progress;

void progress_report(int32_t phase, int64_t length);

inline void progress_note(int32_t phase, int64_t length) {
  if (t_progress) progress_report(phase, length);
}

// Whether the calling thread's callback has asked its call to stop. Only the
// calling thread has a sink: on the others this is false.
inline bool progress_cancelled() { return t_progress && t_progress->cancelled; }

// Slots a level's scans report after, when the level has at least as many.
constexpr int64_t kScanReport = int64_t(1) << 21;

// Adds slots to those the current level's scans have passed, and reports.
void progress_scanned(int64_t slots);

// Cuts one scan of a level into stretches of kScanReport slots and reports
// after each, so that the scan pays per stretch, not per slot; a scan with no
// sink, or of a short level, is one stretch. Used as two loop heads over the
// scan's unchanged body, the outer one reporting:
//   for (Idx i = 0; i < n; meter.at(i))
//   for (const Idx stop = meter.up_to(i); i < stop; ++i) { ... }
// A scan whose stretches are not slots (buckets) calls at() after each; it
// reports once a stretch's worth has passed since the last report.
template <class Idx>
class scan_meter {
 public:
  explicit scan_meter(Idx n)
      : on_(t_progress && n >= kScanReport), n_(n), stretch_(on_ ? Idx(kScanReport) : n) {}
  // End of the stretch from slot i upwards.
  Idx up_to(Idx i) const { return n_ - i > stretch_ ? i + stretch_ : n_; }
  // Lowest slot of the stretch from slot i downwards.
  Idx down_to(Idx i) const { return i >= stretch_ ? i - stretch_ + 1 : 0; }
  // The scan has passed this many of the level's slots.
  void at(Idx passed) {
    if (!on_ || passed == reported_ || (passed - reported_ < stretch_ && passed != n_)) return;
    progress_scanned(passed - reported_);
    reported_ = passed;
  }

 private:
  bool on_;
  Idx n_, stretch_, reported_ = 0;
};

}  // namespace bwts

#endif

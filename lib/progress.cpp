#include "lib/progress.h"

namespace bwts {

thread_local progress_sink *t_progress = nullptr;

namespace {

void deliver(progress_sink *sink, int32_t phase, int32_t level, int64_t length) {
  if (sink->cancelled) return;
  // The callback may call the library again: those calls report to their own.
  t_progress = nullptr;
  if (sink->fn(sink->user, phase, level, length) != 0) sink->cancelled = true;
  t_progress = sink;
}

}  // namespace

void progress_report(int32_t phase, int64_t length) {
  progress_sink *sink = t_progress;
  int32_t level = 0;
  if (phase == BWTS_PHASE_SORT) {
    level = sink->sort_level++;
    if (level < 64) sink->level_length[level] = length;
    sink->scan_level = level;
    sink->scanned = 0;
  } else if (phase == BWTS_PHASE_SORT_UP) {
    level = sink->sort_level < 64 ? sink->sort_level - 1 : 63;
    while (level > 0 && sink->level_length[level] != length) --level;
    // Its first induced sort, two scans, was done on the way down.
    sink->scan_level = level;
    sink->scanned = 2 * length;
  }
  deliver(sink, phase, level, length);
}

void progress_scanned(int64_t slots) {
  progress_sink *sink = t_progress;
  sink->scanned += slots;
  // Four scans of the level, each over all its slots: the length done.
  deliver(sink, BWTS_PHASE_SORT_SCAN, sink->scan_level, sink->scanned / 4);
}

}  // namespace bwts

#include "lib/progress.h"

namespace bwts {

thread_local progress_sink *t_progress = nullptr;

namespace {

void deliver(progress_sink *sink, int32_t phase, int32_t level, int64_t length) {
  // The callback may call the library again: those calls report nothing.
  t_progress = nullptr;
  if (sink->fn64)
    sink->fn64(sink->user, phase, level, length);
  else
    sink->fn(sink->user, phase, level, static_cast<int32_t>(length));  // below 2^31 here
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

namespace {

struct sink_scope {
  progress_sink sink;
  progress_sink *saved;
  sink_scope(bwts_progress_fn fn, void *user)
      : sink{fn, nullptr, user, 0, {}, 0, 0}, saved(t_progress) {
    t_progress = fn ? &sink : nullptr;
  }
  sink_scope(bwts_progress64_fn fn64, void *user)
      : sink{nullptr, fn64, user, 0, {}, 0, 0}, saved(t_progress) {
    t_progress = fn64 ? &sink : nullptr;
  }
  ~sink_scope() { t_progress = saved; }
};

}  // namespace
}  // namespace bwts

extern "C" int32_t bwts_forward_progress(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                                         bwts_progress_fn progress, void *user) {
  bwts::sink_scope scope(progress, user);
  return bwts_forward(T, U, SA, n);
}

extern "C" int32_t bwts_inverse_progress(const uint8_t *input, uint8_t *output, int32_t *work,
                                         int32_t n, bwts_progress_fn progress, void *user) {
  bwts::sink_scope scope(progress, user);
  if (input && output && work && n >= 2) bwts::progress_note(BWTS_PHASE_INVERSE, n);
  return bwts_inverse(input, output, work, n);
}

extern "C" int64_t bwts_forward64_progress(const uint8_t *T, uint8_t *U, int64_t *SA, int64_t n,
                                           bwts_progress64_fn progress, void *user) {
  bwts::sink_scope scope(progress, user);
  return bwts_forward64(T, U, SA, n);
}

extern "C" int32_t bwts_forward_mt_progress(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n,
                                            int32_t threads, bwts_progress_fn progress,
                                            void *user) {
  bwts::sink_scope scope(progress, user);
  return bwts_forward_mt(T, U, SA, n, threads);
}

extern "C" int64_t bwts_forward64_mt_progress(const uint8_t *T, uint8_t *U, int64_t *SA,
                                              int64_t n, int32_t threads,
                                              bwts_progress64_fn progress, void *user) {
  bwts::sink_scope scope(progress, user);
  return bwts_forward64_mt(T, U, SA, n, threads);
}

extern "C" int32_t bwts_inverse_mt_progress(const uint8_t *input, uint8_t *output, int32_t *work,
                                            int32_t n, int32_t threads,
                                            bwts_progress_fn progress, void *user) {
  bwts::sink_scope scope(progress, user);
  if (input && output && work && n >= 2 && threads >= 0) bwts::progress_note(BWTS_PHASE_INVERSE, n);
  return bwts_inverse_mt(input, output, work, n, threads);
}

extern "C" int64_t bwts_inverse64_mt_progress(const uint8_t *input, uint8_t *output,
                                              int64_t *work, int64_t n, int32_t threads,
                                              bwts_progress64_fn progress, void *user) {
  bwts::sink_scope scope(progress, user);
  if (input && output && work && n >= 2 && threads >= 0) bwts::progress_note(BWTS_PHASE_INVERSE, n);
  return bwts_inverse64_mt(input, output, work, n, threads);
}

extern "C" int32_t bwts_collection_forward_mt_progress(const uint8_t *T, const int32_t *lengths,
                                                       int32_t count, uint8_t *U, int32_t *rows,
                                                       int32_t *SA, int32_t threads,
                                                       bwts_progress_fn progress, void *user) {
  bwts::sink_scope scope(progress, user);
  return bwts_collection_forward_mt(T, lengths, count, U, rows, SA, threads);
}

extern "C" int64_t bwts_collection_forward64_mt_progress(const uint8_t *T, const int64_t *lengths,
                                                         int64_t count, uint8_t *U, int64_t *rows,
                                                         int64_t *SA, int32_t threads,
                                                         bwts_progress64_fn progress,
                                                         void *user) {
  bwts::sink_scope scope(progress, user);
  return bwts_collection_forward64_mt(T, lengths, count, U, rows, SA, threads);
}

// The collection inverse notes its phase itself, once its many arguments
// have been checked.
extern "C" int32_t bwts_collection_inverse_mt_progress(const uint8_t *input,
                                                       const int32_t *lengths,
                                                       const int32_t *rows, int32_t count,
                                                       uint8_t *output, int32_t *work,
                                                       int32_t threads,
                                                       bwts_progress_fn progress, void *user) {
  bwts::sink_scope scope(progress, user);
  return bwts_collection_inverse_mt(input, lengths, rows, count, output, work, threads);
}

extern "C" int64_t bwts_collection_inverse64_mt_progress(const uint8_t *input,
                                                         const int64_t *lengths,
                                                         const int64_t *rows, int64_t count,
                                                         uint8_t *output, int64_t *work,
                                                         int32_t threads,
                                                         bwts_progress64_fn progress,
                                                         void *user) {
  bwts::sink_scope scope(progress, user);
  return bwts_collection_inverse64_mt(input, lengths, rows, count, output, work, threads);
}

extern "C" int64_t bwts_forward_u32_mt_progress(const uint8_t *T, uint8_t *U, uint32_t *SA,
                                                int64_t n, int32_t threads,
                                                bwts_progress64_fn progress, void *user) {
  bwts::sink_scope scope(progress, user);
  return bwts_forward_u32_mt(T, U, SA, n, threads);
}

extern "C" int64_t bwts_inverse_u32_mt_progress(const uint8_t *input, uint8_t *output,
                                                uint32_t *work, int64_t n, int32_t threads,
                                                bwts_progress64_fn progress, void *user) {
  bwts::sink_scope scope(progress, user);
  if (input && output && work && n >= 2 && n <= (int64_t)UINT32_MAX && threads >= 0)
    bwts::progress_note(BWTS_PHASE_INVERSE, n);
  return bwts_inverse_u32_mt(input, output, work, n, threads);
}
